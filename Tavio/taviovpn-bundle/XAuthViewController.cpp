#include "Tavio/taviovpn-bundle/XAuthViewController.h"

#include <mutex>
#include <stdexcept>

#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/taviovpn-bundle/BaseWindow.h"
#include "Tavio/taviovpn-bundle/ScreenSupport.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

const char* const XAuthViewController::kColumns[3] = {
    "CertificateInfoSubjectCommonName", "CertificateInfoIssuedBy", "CertificateInfoValidToDate"};

namespace {

// The nib: an empty first view, the password form and the certificate list.
bool BuildXAuthNib(NSObject& owner)
{
    auto* screen = dynamic_cast<XAuthViewController*>(&owner);
    if (screen == nullptr)
        return false;
    auto initial = std::make_shared<NSView>(NSMakeRect(0, 0, 360, 60));
    auto password = std::make_shared<NSView>(NSMakeRect(0, 0, 360, 150));
    auto user = std::make_shared<NSTextField>(NSMakeRect(110, 100, 230, 22));
    auto secret = std::make_shared<NSSecureTextField>(NSMakeRect(110, 66, 230, 22));
    auto ok = std::make_shared<NSButton>(NSMakeRect(260, 14, 80, 32));
    auto cancelPassword = std::make_shared<NSButton>(NSMakeRect(170, 14, 80, 32));
    ok->setTitle("OK");
    cancelPassword->setTitle("Cancel");
    for (const auto& view : std::vector<std::shared_ptr<NSView>>{user, secret, ok, cancelPassword})
        password->addSubview(view);

    auto certificate = std::make_shared<NSView>(NSMakeRect(0, 0, 480, 260));
    auto table = std::make_shared<NSTableView>(NSMakeRect(20, 60, 440, 180));
    for (const char* identifier : XAuthViewController::kColumns)
        table->addTableColumn(std::make_shared<NSTableColumn>(identifier));
    auto select = std::make_shared<NSButton>(NSMakeRect(380, 14, 80, 32));
    auto cancelCertificate = std::make_shared<NSButton>(NSMakeRect(290, 14, 80, 32));
    select->setTitle("Select");
    cancelCertificate->setTitle("Cancel");
    for (const auto& view : std::vector<std::shared_ptr<NSView>>{table, select, cancelCertificate})
        certificate->addSubview(view);

    QSNibBinding nib(XAuthViewController::kNibName, owner);
    nib.outlet("passwordView", password)
        .outlet("certificateView", certificate)
        .outlet("userNameTF", user)
        .outlet("passwordSTF", secret)
        .outlet("okButton", ok)
        .outlet("cancelPasswordButton", cancelPassword)
        .outlet("certificateTableView", table)
        .outlet("selectButton", select)
        .outlet("cancelCertificateButton", cancelCertificate)
        .action(ok, "okButtonAction:")
        .action(cancelPassword, "cancelPasswordButtonAction:")
        .action(select, "selectCertificateButtonAction:")
        .action(cancelCertificate, "cancelCertificateButtonAction:")
        .delegate(table, &NSTableView::setDataSource, "table data source")
        .delegate(table, &NSTableView::setDelegate, "table delegate");
    screen->setView(initial);
    return nib.ok();
}

// A cell's text: a text as it is, a date in the medium style, a boolean as
// "Yes" or "No", a number by its value; nothing for other values.
std::optional<std::string> CellText(CFTypeRef value)
{
    if (!value)
        return std::nullopt;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID())
        return Utf8Of(static_cast<CFStringRef>(value));
    if (type == CFDateGetTypeID()) {
        const double seconds =
            CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)) + kCFAbsoluteTimeIntervalSince1970;
        const auto date = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds)));
        return StringWithDateFormattingStyle(date, DateFormatterStyle::Medium, DateFormatterStyle::None);
    }
    if (type == CFBooleanGetTypeID())
        return std::string(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "Yes" : "No");
    if (type == CFNumberGetTypeID())
        return std::to_string(IntegerValueOf(value));
    return std::nullopt;
}

} // namespace

void XAuthViewController::registerNib()
{
    QSRegisterNib(kNibName, BuildXAuthNib);
}

XAuthViewController::XAuthViewController() : BaseViewController(kNibName)
{
    static std::once_flag registered;
    std::call_once(registered, registerNib);
    DeclareOutlet("passwordView", passwordView);
    DeclareOutlet("certificateView", certificateView);
    DeclareOutlet("userNameTF", userNameTF);
    DeclareOutlet("passwordSTF", passwordSTF);
    DeclareOutlet("okButton", okButton);
    DeclareOutlet("cancelPasswordButton", cancelPasswordButton);
    DeclareOutlet("certificateTableView", certificateTableView);
    DeclareOutlet("selectButton", selectButton);
    DeclareOutlet("cancelCertificateButton", cancelCertificateButton);
    DeclareAction("okButtonAction:", [this](NSObject* sender) { okButtonAction(sender); });
    DeclareAction("cancelPasswordButtonAction:",
                  [this](NSObject* sender) { cancelPasswordButtonAction(sender); });
    DeclareAction("selectCertificateButtonAction:",
                  [this](NSObject* sender) { selectCertificateButtonAction(sender); });
    DeclareAction("cancelCertificateButtonAction:",
                  [this](NSObject* sender) { cancelCertificateButtonAction(sender); });
}

long XAuthViewController::xauthType() const
{
    const UIInputPtr& input = inputAttributes();
    if (!input || !input->attributes)
        return 0;
    const CFTypeRef value = static_cast<CFTypeRef>(
        CFDictionaryGetValue(input->attributes.get(), CFSTR(kInputAttributeXauthType)));
    return value && CFGetTypeID(value) == CFNumberGetTypeID() ? static_cast<long>(IntegerValueOf(value)) : 0;
}

void XAuthViewController::updateView(ApplicationStateInfo*)
{
    const std::shared_ptr<NSView> shown = contentView();
    NSWindow* window = shown ? shown->window() : nullptr;
    const long type = xauthType();
    std::shared_ptr<NSView> next;
    if (type == 1 && passwordView && shown != passwordView) {
        next = passwordView;
    } else if (type == 2 && certificateView && shown != certificateView) {
        next = certificateView;
        populateCertificateInfoArray();
        if (certificateTableView)
            certificateTableView->reloadData();
        if (selectButton)
            selectButton->setEnabled(true);
    }
    if (!next)
        return;
    setView(next);
    if (auto* base = dynamic_cast<BaseWindow*>(window))
        base->changeContentViewAtRuntime(next);
}

void XAuthViewController::populateCertificateInfoArray()
{
    std::vector<CFRef<CFDictionaryRef>> list;
    const CFRef<CFArrayRef> all = CertificateUtils::getAllCertificates();
    const CFIndex count = all ? CFArrayGetCount(all.get()) : 0;
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef entry = CFArrayGetValueAtIndex(all.get(), i);
        if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID())
            continue;
        const CFTypeRef certificate = static_cast<CFTypeRef>(
            CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), kVPNConfigurationKeyCertificateRef));
        if (!certificate || CFGetTypeID(certificate) != SecCertificateGetTypeID())
            continue;
        CFRef<CFDictionaryRef> info =
            CertificateUtils::getCertificationInfo(static_cast<SecCertificateRef>(certificate));
        if (info)
            list.push_back(std::move(info));
    }
    certificates = std::move(list);
    TAVIO_LOG(kTavioLogTrace, "Initialized certificates. Count - %ld",
              static_cast<long>(certificates.size()));
}

void XAuthViewController::okButtonAction(NSObject*)
{
    try {
        const std::string userName = userNameTF ? userNameTF->stringValue() : std::string();
        std::string password = passwordSTF ? passwordSTF->stringValue() : std::string();
        if (userName.empty() || password.empty()) {
            WipeSecret(password);
            return;
        }
        ApplicationManager* manager = ScreenManager("xauth credentials");
        if (manager)
            manager->handleNewXAuthUserCredentials(userName, password);
        WipeSecret(password);
        WipeField(passwordSTF.get());
        dismissViewWithResult(nullptr);
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Failed to send xauth credentials. Exception caught - %s", e.what());
    }
}

void XAuthViewController::cancelPasswordButtonAction(NSObject*)
{
    WipeField(passwordSTF.get());
    dismissViewWithResult(nullptr);
}

void XAuthViewController::selectCertificateButtonAction(NSObject*)
{
    try {
        const long row = certificateTableView ? certificateTableView->selectedRow() : -1;
        if (row < 0)
            throw std::out_of_range("No certificate row selected");
        const CFRef<CFDictionaryRef> chosen = certificates.at(static_cast<size_t>(row));
        if (ApplicationManager* manager = ScreenManager("xauth certificate"))
            manager->handleNewXAuthCertificate(chosen.get());
        dismissViewWithResult(chosen.get());
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Failed to select xauth certificate. Exception caught - %s", e.what());
    }
}

void XAuthViewController::cancelCertificateButtonAction(NSObject*)
{
    dismissViewWithResult(nullptr);
}

long XAuthViewController::numberOfRowsInTableView(NSTableView&)
{
    return static_cast<long>(certificates.size());
}

std::optional<std::string> XAuthViewController::tableViewObjectValue(NSTableView& table,
                                                                     NSTableColumn* column, long row)
{
    if (row < 0 || static_cast<size_t>(row) >= certificates.size()) {
        TAVIO_LOG(kTavioLogError, "Table class [%s] row %ld is out of content array count %ld",
                  table.className().c_str(), row, static_cast<long>(certificates.size()));
        return std::nullopt;
    }
    if (!column)
        return std::nullopt;
    const CFRef<CFStringRef> key = StringOf(column->identifier());
    if (!key)
        return std::nullopt;
    return CellText(static_cast<CFTypeRef>(
        CFDictionaryGetValue(certificates[static_cast<size_t>(row)].get(), key.get())));
}

bool XAuthViewController::tableViewShouldSelectRow(NSTableView&, long)
{
    return true;
}

void XAuthViewController::tableViewSelectionDidChange(NSTableView&)
{
    if (selectButton)
        selectButton->setEnabled(true);
}

void XAuthViewController::describe(std::vector<std::string>& lines, int depth) const
{
    NSViewController::describe(lines, depth);
    const char* mode = "initial";
    if (isViewLoaded()) {
        // Loaded: view() only returns it.
        const auto shown = const_cast<XAuthViewController*>(this)->view();
        mode = shown == passwordView ? "password" : shown == certificateView ? "certificate" : "initial";
    }
    AddStateLine(lines, depth + 1,
                 std::string("xauth type ") + std::to_string(xauthType()) + " view " + mode);
    AddStateLine(lines, depth + 1, "certificates " + std::to_string(certificates.size()));
}

} // namespace Tavio
