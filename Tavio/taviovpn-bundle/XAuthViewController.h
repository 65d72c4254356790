// The sheet that asks for the extended-authentication input of a connection:
// a user name and password (type 1) or one of the user's certificates (type
// 2). The first refresh after it is shown switches to the view of its type;
// it never switches back. The password field is wiped once its text has been
// handed over and never reaches a log line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/BaseViewController.h"
#include "platform/AppKit/NSTableView.h"

namespace Tavio {

class XAuthViewController : public BaseViewController,
                            public NSTableViewDataSource,
                            public NSTableViewDelegate {
public:
    static constexpr const char* kNibName = "XAuthViewController";
    // Column identifiers of the certificate table: keys of a certificate's
    // information dictionary.
    static const char* const kColumns[3];

    XAuthViewController();
    std::string className() const override { return "XAuthViewController"; }
    // Registers the nib's builder (again after a test removed it).
    static void registerNib();

    // The input's "keyInputAttributeXauthType"; 0 when absent.
    long xauthType() const;
    void updateView(ApplicationStateInfo* state) override;
    void populateCertificateInfoArray();

    void okButtonAction(NSObject* sender);
    void cancelPasswordButtonAction(NSObject* sender);
    void selectCertificateButtonAction(NSObject* sender);
    void cancelCertificateButtonAction(NSObject* sender);

    long numberOfRowsInTableView(NSTableView& table) override;
    std::optional<std::string> tableViewObjectValue(NSTableView& table, NSTableColumn* column,
                                                    long row) override;
    bool tableViewShouldSelectRow(NSTableView& table, long row) override;
    void tableViewSelectionDidChange(NSTableView& table) override;

    std::shared_ptr<NSView> passwordView;
    std::shared_ptr<NSView> certificateView;
    std::shared_ptr<NSTextField> userNameTF;
    std::shared_ptr<NSSecureTextField> passwordSTF;
    std::shared_ptr<NSButton> okButton;
    std::shared_ptr<NSButton> cancelPasswordButton;
    std::shared_ptr<NSTableView> certificateTableView;
    std::shared_ptr<NSButton> selectButton;
    std::shared_ptr<NSButton> cancelCertificateButton;
    std::vector<CFRef<CFDictionaryRef>> certificates;

    void describe(std::vector<std::string>& lines, int depth) const override;
};

} // namespace Tavio
