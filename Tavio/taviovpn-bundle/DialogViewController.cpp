#include "Tavio/taviovpn-bundle/DialogViewController.h"

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

const char* const kButton1 = "keyInputAttributeDialogButton1String";
const char* const kButton2 = "keyInputAttributeDialogButton2String";
const char* const kDescription = "NSLocalizedDescription";
// Keys whose values never reach a log line.
const char* const kSecretKeys[] = {"password", "Password", "keyInputAttributePassword"};

// The entry as the format "%@" shows it: a text as it is, a number by its
// value, anything else as its description; the empty text when missing.
std::string Shown(CFDictionaryRef message, const char* key)
{
    if (message == nullptr) {
        return std::string();
    }
    if (const auto text = TextValue(message, key)) {
        return *text;
    }
    const CFRef<CFStringRef> name = StringOf(key);
    const CFTypeRef value =
        name ? static_cast<CFTypeRef>(CFDictionaryGetValue(message, name.get())) : nullptr;
    return value != nullptr ? MaskedDescription(value, kSecretKeys, "********") : std::string();
}

long AnswerOf(NSModalResponse response)
{
    switch (response) {
    case NSAlertFirstButtonReturn:
        return 1;
    case NSAlertSecondButtonReturn:
        return 0;
    default:
        return -1;
    }
}

} // namespace

DialogViewController& DialogViewController::sharedDialog()
{
    static auto* dialog = new DialogViewController();
    return *dialog;
}

void DialogViewController::showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                                               Callback callback)
{
    const std::string described =
        message != nullptr ? MaskedDescription(message, kSecretKeys, "********") : std::string("(null)");
    TAVIO_LOG(kTavioLogEvent, "Showing dialog with Title - %s\nMessage - %s", title.c_str(),
              described.c_str());
    NSAlert alert;
    alert.setMessageText(title);
    alert.addButtonWithTitle(Shown(message, kButton1));
    alert.addButtonWithTitle(Shown(message, kButton2));
    alert.addButtonWithTitle(std::string());
    alert.setInformativeText(Shown(message, kDescription));
    const long answer = AnswerOf(alert.runModal());
    if (!callback) {
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "User response - %ld", answer);
    dispatch_async(dispatch_get_main_queue(), [callback, answer] { callback(answer, nullptr); });
}

} // namespace Tavio
