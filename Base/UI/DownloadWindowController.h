// The installer download's window: the daemon's progress, success and
// failure reports arrive as bus messages ("FileDownloadProgress",
// "FileDownloadSuccess", "FileDownloadFailed") under "DownloadController".
// A first progress brings the window up; a failure shows an alert sheet
// whose end closes the window. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Base/Commom/KNMessageHandler.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSViewController.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/CoreFoundation/CFDictionary.h"

// A determinate progress bar over the headless indicator.
class DownloadProgressBar : public NSProgressIndicator {
public:
    using NSProgressIndicator::NSProgressIndicator;
    std::string className() const override { return "DownloadProgressBar"; }
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    double doubleValue() const { return m_value; }
    bool isIndeterminate() const { return m_indeterminate; }
    void setMinValue(double v) { m_min = v; }
    void setMaxValue(double v) { m_max = v; }
    void setDoubleValue(double v) { m_value = v; }
    void setIndeterminate(bool on) { m_indeterminate = on; }

private:
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    bool m_indeterminate = true;
};

class DownloadWindowController : public NSWindowController, public KNMessageHandler {
public:
    static constexpr const char* kBusName = "DownloadController";

    // The one controller, created and registered on the bus on first call.
    static std::shared_ptr<DownloadWindowController> downloadController();
    // Drops the process's controller (tests).
    static void resetDownloadController();
    // The controller made by downloadController(); null before.
    static std::shared_ptr<DownloadWindowController> existingController();

    // Loads its window from the interface file named after the class.
    DownloadWindowController();
    ~DownloadWindowController() override;
    std::string className() const override { return "DownloadWindowController"; }

    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    void setCurrentProgress(unsigned long percent);
    void updateProgressBarAndLabel();
    bool isDownloadInProgress() const;
    // Whether the reported download is at the path: a file there, or a path
    // in a folder closed to this user (the root daemon saves into its own
    // folder, which only root may look into).
    static bool downloadedFileExists(const std::string& path);
    // details: an error dictionary (its "NSLocalizedDescription"), or null.
    void displayErrorSheet(CFDictionaryRef details);
    void alertDidEnd(NSModalResponse returnCode);

    // The alert attached to the window as a sheet, or null.
    const std::shared_ptr<NSAlert>& attachedSheet() const { return sheet_; }
    // The user answers the sheet.
    void dismissSheet(NSModalResponse returnCode);

    void setOutlets(std::shared_ptr<NSTextField> progressLabel,
                    std::shared_ptr<DownloadProgressBar> progressBar,
                    std::shared_ptr<NSTextField> downloadLabel);
    const std::shared_ptr<NSTextField>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<DownloadProgressBar>& progressBar() const { return progressBar_; }
    const std::shared_ptr<NSTextField>& downloadLabel() const { return downloadLabel_; }
    unsigned long downloadProgress() const { return downloadProgress_; }

    void windowDidLoad() override;

private:
    // Shows the window; the application is activated when it loads.
    void bringUp();

    std::shared_ptr<NSTextField> progressLabel_;
    std::shared_ptr<DownloadProgressBar> progressBar_;
    std::shared_ptr<NSTextField> downloadLabel_;
    unsigned long downloadProgress_ = 0;
    std::shared_ptr<NSAlert> sheet_;
};
