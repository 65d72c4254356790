#include "Base/UI/DownloadWindowController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFString.h"

namespace {

std::shared_ptr<DownloadWindowController> s_controller;

constexpr NSWindowStyleMask kWindowStyle = 1; // titled

std::string TextOf(CFTypeRef value)
{
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return std::string();
    bool ok = true;
    return C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
}

// The window of the interface file: the message, the bar and the percentage.
void RegisterWindowNib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSRegisterNib("DownloadWindowController", [](NSObject& owner) {
            auto* controller = dynamic_cast<DownloadWindowController*>(&owner);
            if (controller == nullptr)
                return false;
            auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 420, 110), kWindowStyle,
                                                     NSBackingStoreBuffered, true);
            window->setReleasedWhenClosed(false);
            auto message = std::make_shared<NSTextField>(NSMakeRect(20, 70, 380, 20));
            auto bar = std::make_shared<DownloadProgressBar>(NSMakeRect(20, 40, 330, 20));
            auto percent = std::make_shared<NSTextField>(NSMakeRect(355, 40, 50, 20));
            for (const auto& field : {message, percent}) {
                field->setEditable(false);
                field->setBordered(false);
            }
            window->contentView()->addSubview(message);
            window->contentView()->addSubview(bar);
            window->contentView()->addSubview(percent);
            controller->setOutlets(percent, bar, message);
            controller->setWindow(window);
            return true;
        });
    });
}

} // namespace

std::shared_ptr<DownloadWindowController> DownloadWindowController::downloadController()
{
    if (!s_controller) {
        s_controller = std::make_shared<DownloadWindowController>();
        QSServiceDelegate::getServiceDelegate()->registerMessageHandler(kBusName, s_controller);
    }
    return s_controller;
}

std::shared_ptr<DownloadWindowController> DownloadWindowController::existingController()
{
    return s_controller;
}

void DownloadWindowController::resetDownloadController()
{
    s_controller.reset();
}

DownloadWindowController::DownloadWindowController()
    : NSWindowController(std::string("DownloadWindowController"))
{
    RegisterWindowNib();
}

DownloadWindowController::~DownloadWindowController() = default;

void DownloadWindowController::setOutlets(std::shared_ptr<NSTextField> progressLabel,
                                          std::shared_ptr<DownloadProgressBar> progressBar,
                                          std::shared_ptr<NSTextField> downloadLabel)
{
    progressLabel_ = std::move(progressLabel);
    progressBar_ = std::move(progressBar);
    downloadLabel_ = std::move(downloadLabel);
}

void DownloadWindowController::windowDidLoad()
{
    progressBar_->setMinValue(0);
    progressBar_->setMaxValue(100);
    window()->setTitle("QuillgateSentrel");
    downloadLabel_->setStringValue(KNLocalizedString("installer_download_message"));
    progressBar_->setIndeterminate(false);
    progressBar_->startAnimation(nullptr);
    setCurrentProgress(0);
}

void DownloadWindowController::bringUp()
{
    if (!isWindowLoaded())
        NSApplication::sharedApplication().activateIgnoringOtherApps(true);
    window()->makeKeyAndOrderFront(nullptr);
}

void DownloadWindowController::setCurrentProgress(unsigned long percent)
{
    if (downloadProgress_ == 0)
        bringUp();
    downloadProgress_ = percent;
    updateProgressBarAndLabel();
}

void DownloadWindowController::updateProgressBarAndLabel()
{
    if (!isWindowLoaded())
        bringUp();
    if (sheet_)
        dismissSheet(NSAlertFirstButtonReturn);
    progressBar_->setDoubleValue(static_cast<double>(downloadProgress_));
    progressLabel_->setStringValue(std::to_string(downloadProgress_) + "%");
}

bool DownloadWindowController::isDownloadInProgress() const
{
    return downloadProgress_ != 0 && isWindowLoaded();
}

void DownloadWindowController::displayErrorSheet(CFDictionaryRef details)
{
    auto alert = std::make_shared<NSAlert>();
    alert->addButtonWithTitle(KNLocalizedString("ok_button_title"));
    alert->setMessageText(KNLocalizedString("installer_download_failed"));
    alert->setInformativeText(
        details != nullptr
            ? TextOf(static_cast<CFTypeRef>(CFDictionaryGetValue(details, CFSTR("NSLocalizedDescription"))))
            : "");
    window();
    sheet_ = alert;
}

void DownloadWindowController::dismissSheet(NSModalResponse returnCode)
{
    if (!sheet_)
        return;
    sheet_.reset();
    alertDidEnd(returnCode);
}

void DownloadWindowController::alertDidEnd(NSModalResponse)
{
    if (isWindowLoaded() && window())
        window()->close();
}

bool DownloadWindowController::downloadedFileExists(const std::string& path)
{
    struct stat st {};
    if (path.empty())
        return false;
    return stat(path.c_str(), &st) == 0 || (errno == EACCES && geteuid() != 0);
}

KNItem DownloadWindowController::MessageHandler(const char*, const KNOCMessage& message, bool)
{
    const std::string& type = message.messageType();
    if (type == "FileDownloadProgress") {
        const KNItem item = message.item("FileDownloadProgress");
        const CFTypeRef value = item.object();
        if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) {
            KNLOG(4, "DownloadWindowController: progress without a number; ignored");
            return KNItem();
        }
        double percent = 0;
        if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &percent) ||
            !std::isfinite(percent))
            return KNItem();
        percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        setCurrentProgress(static_cast<unsigned long>(percent));
        // The record of what the window showed, which a look at it may miss.
        KNLOG(4, "DownloadWindowController: showing the download's progress - %lu%%", downloadProgress_);
    } else if (type == "FileDownloadSuccess") {
        const std::string path = message.item("FileDownloadSuccess").text().value_or("");
        if (downloadedFileExists(path)) {
            setCurrentProgress(100);
        } else {
            KNLOG(2, "DownloadWindowController: downloaded file not found - %s", path.c_str());
            displayErrorSheet(nullptr);
        }
        downloadProgress_ = 0;
    } else if (type == "FileDownloadFailed") {
        const CFTypeRef details = message.item("FileDownloadFailed").object();
        displayErrorSheet(details != nullptr && CFGetTypeID(details) == CFDictionaryGetTypeID()
                              ? static_cast<CFDictionaryRef>(details)
                              : nullptr);
        downloadProgress_ = 0;
    }
    return KNItem();
}
