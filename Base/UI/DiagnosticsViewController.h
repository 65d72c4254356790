// The diagnostics component: a send-logs button and a progress indicator,
// stacked in the main window after the agent component. The button asks the
// generator ("DiagLogController") for an archive and stays disabled until
// the generator's "DiagGenLog" answer.
#pragma once

#include <memory>
#include <string>

#include "Base/Commom/ComponentBaseViewController.h"
#include "Base/Commom/KNMessageHandler.h"
#include "platform/AppKit/NSControls.h"

class QSServiceDelegate;

class DiagnosticsViewController : public ComponentBaseViewController,
                                  public KNMessageHandler,
                                  public std::enable_shared_from_this<DiagnosticsViewController> {
public:
    static constexpr const char* kNibName = "DiagnosticsView";
    static constexpr const char* kBusName = "DiagViewController";

    DiagnosticsViewController(const std::string& nibName, CFBundleRef bundle);
    std::string className() const override { return "DiagnosticsViewController"; }

    // Registers on the bus.
    bool startActivity(const std::shared_ptr<QSServiceDelegate>& bus) override;

    void awakeFromNib();
    void sendLogButton(NSObject* sender);
    void startDiagLogProgressIndicator();
    void stopDiagLogProgressIndicator();
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    void setOutlets(std::shared_ptr<NSButton> button, std::shared_ptr<NSProgressIndicator> indicator);
    const std::shared_ptr<NSButton>& sendLogButtonObject() const { return sendLogButtonObject_; }
    const std::shared_ptr<NSProgressIndicator>& diagLogProgressIndicator() const
    {
        return diagLogProgressIndicator_;
    }

private:
    std::shared_ptr<QSServiceDelegate> serviceDelegate_;
    std::shared_ptr<NSButton> sendLogButtonObject_;
    std::shared_ptr<NSProgressIndicator> diagLogProgressIndicator_;
};
