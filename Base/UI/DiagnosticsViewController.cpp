#include "Base/UI/DiagnosticsViewController.h"

#include <mutex>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/DiagLogGenerator.h"
#include "common/LogBridge/KNLogBridge.h"

namespace {

// Forwards to the view while it exists; the bus keeps only this.
class Receiver : public KNMessageHandler {
public:
    explicit Receiver(std::weak_ptr<DiagnosticsViewController> view) : m_view(std::move(view)) {}
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override
    {
        if (const auto view = m_view.lock())
            return view->MessageHandler(sender, message, broadcast);
        return KNItem();
    }

private:
    std::weak_ptr<DiagnosticsViewController> m_view;
};

void RegisterNib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSRegisterNib(DiagnosticsViewController::kNibName, [](NSObject& owner) {
            auto* controller = dynamic_cast<DiagnosticsViewController*>(&owner);
            if (controller == nullptr)
                return false;
            auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 420, 79));
            auto button = std::make_shared<NSButton>(NSMakeRect(14, 24, 160, 28));
            button->setAction([controller](NSControl&) { controller->sendLogButton(nullptr); });
            auto indicator = std::make_shared<NSProgressIndicator>(NSMakeRect(184, 30, 16, 16));
            indicator->setStyle(NSProgressIndicatorStyleSpinning);
            view->addSubview(button);
            view->addSubview(indicator);
            controller->setOutlets(button, indicator);
            controller->setView(view);
            controller->awakeFromNib();
            return true;
        });
    });
}

} // namespace

DiagnosticsViewController::DiagnosticsViewController(const std::string& nibName, CFBundleRef bundle)
    : ComponentBaseViewController(nibName, bundle)
{
    RegisterNib();
    setFooterViewHeight(79);
}

bool DiagnosticsViewController::startActivity(const std::shared_ptr<QSServiceDelegate>& bus)
{
    serviceDelegate_ = bus ? bus : QSServiceDelegate::getServiceDelegate();
    serviceDelegate_->registerMessageHandler(kBusName, std::make_shared<Receiver>(weak_from_this()));
    return true;
}

void DiagnosticsViewController::setOutlets(std::shared_ptr<NSButton> button,
                                           std::shared_ptr<NSProgressIndicator> indicator)
{
    sendLogButtonObject_ = std::move(button);
    diagLogProgressIndicator_ = std::move(indicator);
}

void DiagnosticsViewController::awakeFromNib()
{
    if (sendLogButtonObject_)
        sendLogButtonObject_->setTitle(KNLocalizedString("send_logs_button_title"));
    if (diagLogProgressIndicator_)
        diagLogProgressIndicator_->setHidden(true);
}

void DiagnosticsViewController::sendLogButton(NSObject*)
{
    KNLOG(4, "Send Log buttont pressed!!!");
    const auto bus = serviceDelegate_ ? serviceDelegate_ : QSServiceDelegate::getServiceDelegate();
    bus->sendMessageToCompnent(DiagLogGenerator::kBusName, KNOCMessage(DiagLogGenerator::kMessage), nullptr);
    if (sendLogButtonObject_)
        sendLogButtonObject_->setEnabled(false);
    startDiagLogProgressIndicator();
}

void DiagnosticsViewController::startDiagLogProgressIndicator()
{
    if (diagLogProgressIndicator_) {
        diagLogProgressIndicator_->setHidden(false);
        diagLogProgressIndicator_->startAnimation(nullptr);
    }
}

void DiagnosticsViewController::stopDiagLogProgressIndicator()
{
    if (diagLogProgressIndicator_) {
        diagLogProgressIndicator_->stopAnimation(nullptr);
        diagLogProgressIndicator_->setHidden(true);
    }
}

KNItem DiagnosticsViewController::MessageHandler(const char*, const KNOCMessage& message, bool)
{
    if (message.messageType() == DiagLogGenerator::kMessage) {
        if (sendLogButtonObject_)
            sendLogButtonObject_->setEnabled(true);
        stopDiagLogProgressIndicator();
    }
    return KNItem();
}
