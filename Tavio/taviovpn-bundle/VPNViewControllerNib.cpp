// The main view's nib: the controller pop-up over the connect button, the
// network category with its indicator, the connection status, and the
// connection log as a text view and a table of two-column cells.
#include <mutex>

#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"
#include "Tavio/taviovpn-bundle/VPNViewController.h"

namespace Tavio {

namespace {

std::shared_ptr<NSTextField> Label(NSRect frame, const std::string& text)
{
    auto field = std::make_shared<NSTextField>(frame);
    field->setEditable(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setStringValue(text);
    return field;
}

std::shared_ptr<NSView> LogCell()
{
    auto cell = std::make_shared<TwoColumnCellView>(NSMakeRect(0, 0, 380, 17));
    cell->dateLabel = Label(NSMakeRect(0, 0, 80, 17), "");
    cell->descriptionLabel = Label(NSMakeRect(84, 0, 296, 17), "");
    cell->addSubview(cell->dateLabel);
    cell->addSubview(cell->descriptionLabel);
    return cell;
}

bool BuildVPNView(NSObject& owner)
{
    auto* controller = dynamic_cast<VPNViewController*>(&owner);
    if (controller == nullptr)
        return false;
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 420, 360));
    auto servers = std::make_shared<NSPopUpButton>(NSMakeRect(20, 318, 260, 26));
    auto connect = std::make_shared<NSButton>(NSMakeRect(290, 316, 110, 30));
    connect->setTitle("Connect");
    auto indicator = std::make_shared<NSImageView>(NSMakeRect(20, 286, 16, 16));
    auto network = Label(NSMakeRect(44, 286, 356, 17), "Network Category Not Determined");
    auto status = Label(NSMakeRect(20, 262, 380, 17), "Not Connected");
    auto text = std::make_shared<NSTextView>(NSMakeRect(20, 140, 380, 114));
    text->setEditable(false);
    auto table = std::make_shared<NSTableView>(NSMakeRect(20, 16, 380, 116));
    table->addTableColumn(std::make_shared<NSTableColumn>("ConnectionLogColumn"));
    table->registerViewBuilder(TwoColumnCellView::cellIdentifier(), LogCell);
    for (const std::shared_ptr<NSView>& v :
         std::vector<std::shared_ptr<NSView>>{servers, connect, indicator, network, status, text, table})
        view->addSubview(v);

    QSNibBinding nib(VPNViewController::kNibName, owner);
    nib.outlet("profileButton", servers)
        .outlet("connectButton", connect)
        .outlet("networkStatus", network)
        .outlet("networkDetectionIndicator", indicator)
        .outlet("connectionStatus", status)
        .outlet("connectionLogTextView", text)
        .outlet("connectionLogTableView", table)
        .action(connect, "vpnConnectButtonAction:")
        .action(servers, "vpnServerChangeButtonAction:")
        .delegate(table, &NSTableView::setDataSource, "table data source")
        .delegate(table, &NSTableView::setDelegate, "table delegate");
    if (!nib.ok())
        return false;
    controller->setView(view);
    controller->awakeFromNib();
    return true;
}

} // namespace

void VPNViewController::declareNibConnections()
{
    DeclareOutlet("profileButton", m_profileButton);
    DeclareOutlet("connectButton", m_connectButton);
    DeclareOutlet("networkStatus", m_networkStatus);
    DeclareOutlet("networkDetectionIndicator", m_indicator);
    DeclareOutlet("connectionStatus", m_connectionStatus);
    DeclareOutlet("connectionLogTextView", m_logTextView);
    DeclareOutlet("connectionLogTableView", m_logTable);
    DeclareAction("vpnConnectButtonAction:", [this](NSObject* sender) { vpnConnectButtonAction(sender); });
    DeclareAction("vpnServerChangeButtonAction:",
                  [this](NSObject* sender) { vpnServerChangeButtonAction(sender); });
}

void RegisterVPNViewControllerNib()
{
    static std::once_flag once;
    std::call_once(once, [] { QSRegisterNib(VPNViewController::kNibName, BuildVPNView); });
}

} // namespace Tavio
