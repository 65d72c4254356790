// The login view that fetches a VPN profile from a gateway: address, user
// name and password, Next ("OK", or "Download" while the configuration
// downloads) and Cancel, with a spinner.
//
//   idle --Next--> fetching --<2 profiles--> downloading --success--> idle
//                     |  \--2 or more--> list open --choice, 0.6 s--^
//                     |   \--certificate refused--> prompt --"Continue"--> fetching
//                     \--other error--> idle, failure dialog       \--"Cancel"--> idle
//   any --Cancel--> idle, view popped; any --editing begins--> idle
//
// The two downloads run on a global queue, each under a process-wide lock
// taken with a non-blocking try, so a second download of one kind is
// refused while one runs; their callbacks come back on the main queue and
// are dropped once the view has gone. The password field is wiped once its
// text has been handed to the gateway client and by every reset; it never
// reaches a log line. The user's "Continue" pins the certificate that was
// refused for the gateway requests of that attempt only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/common/utils/KNDownloadConfig.h"
#include "Tavio/taviovpn-bundle/BaseViewController.h"

namespace Tavio {

class LoginViewController : public BaseViewController, public NSTextFieldDelegate {
public:
    static constexpr const char* kNibName = "LoginViewController";

    LoginViewController();
    ~LoginViewController() override;
    std::string className() const override { return "LoginViewController"; }
    static void registerNib();

    // Starts the spinner's animation, hides it and resets the view.
    void awakeFromNib();
    void nextButtonClicked(NSObject* sender);
    void cancelButtonClicked(NSObject* sender);
    // The address, user name and password fields are all non-empty.
    bool validateUserInput() const;

    // Background: fetches the authentication profiles with downloader (which
    // becomes configDownloader once the fetch lock is taken).
    void downloadAuthProfilesFromController(std::shared_ptr<KNDownloadConfig> downloader, bool validate);
    void showAuthProfiles(const std::vector<AuthProfilePtr>& profiles);
    void authProfileSelectbuttonAction(NSObject* sender);
    // Background: logs in and downloads the configuration.
    void downloadTavioProfile();
    void showSSLCertificateError(TavioErrorPtr error);

    void authenticationProfilesDownloadDidStart();
    void authenticationProfilesDownloadDidFinishSuccessfully(const std::vector<AuthProfilePtr>& profiles);
    void authenticationProfilesDownloadDidFinishWithError(CFDictionaryRef userInfo);
    void tavioProfileDownloadDidStart();
    void tavioProfileDownloadDidFinishSuccessfully(TavioProfilePtr profile);
    void tavioProfileDownloadDidFinishWithError(CFDictionaryRef userInfo);

    void enableBasicControls();
    void disableBasicControls();
    void resetViewControllerDataModels();
    void textDidBeginEditing(NSObject* notification);
    // Return sends nextButtonClicked: with the control; always false, so the
    // field still performs the command.
    bool controlTextViewDoCommandBySelector(NSControl& control, NSTextView* textView,
                                            const std::string& selector) override;

    // The downloader of the current attempt; null when none is under way.
    std::shared_ptr<KNDownloadConfig> configDownloader() const;
    // The user chose "Continue" on the certificate prompt in this attempt.
    bool userAcceptedServerCertificate() const;

    std::shared_ptr<NSTextField> serverURLTF;
    std::shared_ptr<NSTextField> userNameTF;
    std::shared_ptr<NSTextField> passwordSTF;
    std::shared_ptr<NSButton> nextButton;
    std::shared_ptr<NSButton> cancelButton;
    std::shared_ptr<NSProgressIndicator> waitActivity;
    std::vector<AuthProfilePtr> authenticationProfiles;

    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    struct Shared;
    static void FetchAuthProfiles(const std::shared_ptr<Shared>& shared,
                                  const std::shared_ptr<KNDownloadConfig>& downloader, bool validate);
    static void DownloadConfiguration(const std::shared_ptr<Shared>& shared);
    // Runs step on the main queue while the view lives.
    static void OnMain(const std::shared_ptr<Shared>& shared, std::function<void(LoginViewController&)> step);
    void startInBackground(std::function<void(const std::shared_ptr<Shared>&)> job);
    void showDownloadFailure(CFDictionaryRef userInfo);
    void setNextTitle(const char* title);
    void setSpinnerVisible(bool visible);

    std::shared_ptr<Shared> m_shared;
};

} // namespace Tavio
