// The client's one dialog: a modal alert built from a message dictionary. The
// call returns once the user has answered; the answer then reaches the
// callback on the main queue.
#pragma once

#include <functional>
#include <string>

#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

class DialogViewController {
public:
    // The answer: 1 the default button, 0 the alternate one, -1 the other
    // one; the context is always null.
    using Callback = std::function<void(long response, CFTypeRef context)>;

    static DialogViewController& sharedDialog();

    // title is the alert's message; "keyInputAttributeDialogButton1String"
    // and "keyInputAttributeDialogButton2String" title the default and the
    // alternate button, the other button has the empty title, and the
    // localized description is the informative text. A missing entry is the
    // empty text; every other entry is not shown. Texts are shown as they
    // are, as plain text.
    void showDialogWithTitle(const std::string& title, CFDictionaryRef message, Callback callback);
    // No effect.
    void closeDialog() {}

private:
    DialogViewController() = default;
};

} // namespace Tavio
