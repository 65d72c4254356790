#include "Tavio/taviovpn-bundle/LoginViewController.h"

#include <atomic>
#include <mutex>

#include "Tavio/Mac/LocalizedText.h"
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/taviovpn-bundle/ScreenSupport.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

constexpr const char* kLockRefused = "Failed to take lock. May be download is already in progress";
constexpr int64_t kSelectDelay = 600 * NSEC_PER_MSEC;
constexpr double kConfigTimeout = 1000;

// One lock per action, for the life of the process.
QSRecursiveLock& NextLock()
{
    static auto* lock = new QSRecursiveLock();
    return *lock;
}
QSRecursiveLock& AuthProfilesLock()
{
    static auto* lock = new QSRecursiveLock();
    return *lock;
}
QSRecursiveLock& ConfigLock()
{
    static auto* lock = new QSRecursiveLock();
    return *lock;
}

std::string Names(const std::vector<AuthProfilePtr>& profiles)
{
    std::string text;
    for (const AuthProfilePtr& profile : profiles)
        text += (text.empty() ? "" : ", ") + (profile ? profile->name() : std::string());
    return "(" + text + ")";
}

// The user information of an error; none for a cancelled request, whose
// failure dialog has no description.
CFRef<CFDictionaryRef> InfoOf(const TavioErrorPtr& error)
{
    if (!error ||
        (error->code == VELMAR_COMMON::kURLErrorCancelled && error->domain == VELMAR_COMMON::kURLErrorDomain))
        return CFRef<CFDictionaryRef>();
    return error->userInfo;
}

// The user information of a failure that is no error of its own.
CFRef<CFDictionaryRef> InfoWithDescription(const std::string& description)
{
    CFRef<CFMutableDictionaryRef> info = NewDictionary();
    SetText(info.get(), "NSLocalizedDescription", description);
    return CFRef<CFDictionaryRef>::Retain(info.get());
}

bool BuildLoginNib(NSObject& owner)
{
    auto* screen = dynamic_cast<LoginViewController*>(&owner);
    if (screen == nullptr)
        return false;
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 420, 220));
    auto address = std::make_shared<NSTextField>(NSMakeRect(130, 170, 270, 22));
    auto user = std::make_shared<NSTextField>(NSMakeRect(130, 136, 270, 22));
    auto password = std::make_shared<NSSecureTextField>(NSMakeRect(130, 102, 270, 22));
    address->setPlaceholderString("Server");
    user->setPlaceholderString("Username");
    password->setPlaceholderString("Password");
    auto next = std::make_shared<NSButton>(NSMakeRect(320, 20, 80, 32));
    auto cancel = std::make_shared<NSButton>(NSMakeRect(230, 20, 80, 32));
    next->setTitle("OK");
    cancel->setTitle("Cancel");
    auto spinner = std::make_shared<NSProgressIndicator>(NSMakeRect(20, 28, 16, 16));
    spinner->setStyle(NSProgressIndicatorStyleSpinning);
    for (const auto& v : std::vector<std::shared_ptr<NSView>>{address, user, password, next, cancel, spinner})
        view->addSubview(v);
    QSNibBinding nib(LoginViewController::kNibName, owner);
    nib.outlet("serverURLTF", address)
        .outlet("userNameTF", user)
        .outlet("passwordSTF", password)
        .outlet("nextButton", next)
        .outlet("cancelButton", cancel)
        .outlet("waitActivity", spinner)
        .action(next, "nextButtonClicked:")
        .action(cancel, "cancelButtonClicked:");
    for (const auto& field : {address, user, std::static_pointer_cast<NSTextField>(password)})
        nib.delegate(field, &NSTextField::setDelegate, "text field delegate");
    screen->setView(view);
    if (!nib.ok())
        return false;
    screen->awakeFromNib();
    return true;
}

} // namespace

struct LoginViewController::Shared {
    // The view while it lives; main queue only.
    std::atomic<LoginViewController*> self{nullptr};
    mutable std::mutex lock;
    std::shared_ptr<KNDownloadConfig> downloader;
    bool accepted = false;

    std::shared_ptr<KNDownloadConfig> Downloader() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return downloader;
    }
    void SetDownloader(std::shared_ptr<KNDownloadConfig> next)
    {
        std::lock_guard<std::mutex> hold(lock);
        downloader = std::move(next);
    }
    bool Accepted() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return accepted;
    }
    void SetAccepted(bool on)
    {
        std::lock_guard<std::mutex> hold(lock);
        accepted = on;
    }
};

void LoginViewController::registerNib()
{
    QSRegisterNib(kNibName, BuildLoginNib);
}

LoginViewController::LoginViewController()
    : BaseViewController(kNibName), m_shared(std::make_shared<Shared>())
{
    static std::once_flag registered;
    std::call_once(registered, registerNib);
    m_shared->self.store(this);
    DeclareOutlet("serverURLTF", serverURLTF);
    DeclareOutlet("userNameTF", userNameTF);
    DeclareOutlet("passwordSTF", passwordSTF);
    DeclareOutlet("nextButton", nextButton);
    DeclareOutlet("cancelButton", cancelButton);
    DeclareOutlet("waitActivity", waitActivity);
    DeclareAction("nextButtonClicked:", [this](NSObject* sender) { nextButtonClicked(sender); });
    DeclareAction("cancelButtonClicked:", [this](NSObject* sender) { cancelButtonClicked(sender); });
}

LoginViewController::~LoginViewController()
{
    m_shared->self.store(nullptr);
    if (const auto downloader = m_shared->Downloader())
        downloader->cancelAllHTTPOperations();
    WipeField(passwordSTF.get());
}

void LoginViewController::OnMain(const std::shared_ptr<Shared>& shared,
                                 std::function<void(LoginViewController&)> step)
{
    dispatch_async(dispatch_get_main_queue(), [shared, step] {
        if (LoginViewController* self = shared->self.load())
            step(*self);
    });
}

void LoginViewController::startInBackground(std::function<void(const std::shared_ptr<Shared>&)> job)
{
    const std::shared_ptr<Shared> shared = m_shared;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [shared, job] { job(shared); });
}

std::shared_ptr<KNDownloadConfig> LoginViewController::configDownloader() const
{
    return m_shared->Downloader();
}

bool LoginViewController::userAcceptedServerCertificate() const
{
    return m_shared->Accepted();
}

void LoginViewController::awakeFromNib()
{
    if (waitActivity)
        waitActivity->startAnimation(this);
    setSpinnerVisible(false);
    resetViewControllerDataModels();
}

void LoginViewController::setNextTitle(const char* title)
{
    if (nextButton)
        nextButton->setTitle(LocalizedText(title));
}

void LoginViewController::setSpinnerVisible(bool visible)
{
    if (waitActivity)
        waitActivity->setHidden(!visible);
}

bool LoginViewController::validateUserInput() const
{
    return serverURLTF && userNameTF && passwordSTF && !serverURLTF->stringValue().empty() &&
           !userNameTF->stringValue().empty() && !passwordSTF->stringValue().empty();
}

void LoginViewController::nextButtonClicked(NSObject*)
{
    if (!NextLock().tryLock()) {
        TAVIO_LOG(kTavioLogWarning, "%s", kLockRefused);
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "User requested download profile");
    if (ApplicationManager* manager = ScreenManager("login"))
        manager->hideMessage();
    const std::shared_ptr<KNDownloadConfig> current = configDownloader();
    if (current && current->authProfile()) {
        startInBackground([](const std::shared_ptr<Shared>& shared) { DownloadConfiguration(shared); });
    } else if (!validateUserInput()) {
        TAVIO_LOG(kTavioLogWarning, "Invalid input. Can't start profile download");
    } else {
        m_shared->SetAccepted(false);
        auto controller =
            std::make_shared<Controller>(serverURLTF->stringValue(), std::string(), std::string());
        std::string password = passwordSTF->stringValue();
        auto downloader =
            std::make_shared<KNDownloadConfig>(controller, nullptr, userNameTF->stringValue(), password);
        WipeSecret(password);
        // The gateway client holds the password from here on.
        WipeField(passwordSTF.get());
        startInBackground([downloader](const std::shared_ptr<Shared>& shared) {
            FetchAuthProfiles(shared, downloader, true);
        });
    }
    TAVIO_LOG(kTavioLogTrace, "Lock released");
    NextLock().unlock();
}

void LoginViewController::downloadAuthProfilesFromController(std::shared_ptr<KNDownloadConfig> downloader,
                                                             bool validate)
{
    FetchAuthProfiles(m_shared, downloader, validate);
}

void LoginViewController::FetchAuthProfiles(const std::shared_ptr<Shared>& shared,
                                            const std::shared_ptr<KNDownloadConfig>& downloader,
                                            bool validate)
{
    if (!downloader || !AuthProfilesLock().tryLock())
        return;
    OnMain(shared, [](LoginViewController& view) { view.authenticationProfilesDownloadDidStart(); });
    shared->SetDownloader(downloader);
    TavioErrorPtr error;
    const auto profiles = downloader->getAuthProfiles(validate, &error);
    if (profiles && !error) {
        const std::vector<AuthProfilePtr> list = *profiles;
        OnMain(shared, [list](LoginViewController& view) {
            view.authenticationProfilesDownloadDidFinishSuccessfully(list);
        });
    } else if (error && error->code == kTavioServerCertificateErrorCode) {
        OnMain(shared, [error](LoginViewController& view) { view.showSSLCertificateError(error); });
    } else {
        const CFRef<CFDictionaryRef> info = InfoOf(error);
        OnMain(shared, [info](LoginViewController& view) {
            view.authenticationProfilesDownloadDidFinishWithError(info.get());
        });
    }
    AuthProfilesLock().unlock();
}

void LoginViewController::authenticationProfilesDownloadDidStart()
{
    TAVIO_LOG(kTavioLogEvent, "Auth profile download started");
    disableBasicControls();
    setNextTitle("OK");
    setSpinnerVisible(true);
}

void LoginViewController::authenticationProfilesDownloadDidFinishSuccessfully(
    const std::vector<AuthProfilePtr>& profiles)
{
    TAVIO_LOG(kTavioLogEvent, "Auth profile downloaded successfully - %s", Names(profiles).c_str());
    if (profiles.size() >= 2) {
        showAuthProfiles(profiles);
        return;
    }
    const std::shared_ptr<KNDownloadConfig> downloader = configDownloader();
    if (!downloader) {
        TAVIO_LOG(kTavioLogWarning, "No download in progress");
        return;
    }
    downloader->setAuthProfile(profiles.empty() || !profiles[0] ? AuthProfile::defaultAuthProfile()
                                                                : profiles[0]);
    startInBackground([](const std::shared_ptr<Shared>& shared) { DownloadConfiguration(shared); });
}

void LoginViewController::showAuthProfiles(const std::vector<AuthProfilePtr>& profiles)
{
    TAVIO_LOG(kTavioLogEvent, "Auth profiles - %s", Names(profiles).c_str());
    authenticationProfiles = profiles;
    setNextTitle("OK");
    auto input = std::make_shared<UIInput>();
    input->profile = std::make_shared<TavioProfile>(std::vector<ControllerPtr>(), profiles, nullptr);
    const std::shared_ptr<Shared> shared = m_shared;
    presentViewController("WebAuthenticationListViewController", input, std::string(),
                          [shared](CFTypeRef result) {
                              LoginViewController* view = shared->self.load();
                              if (!view)
                                  return;
                              const AuthProfilePtr chosen = AuthProfileOfResult(result);
                              TAVIO_LOG(kTavioLogEvent, "User selected auth profile - %s",
                                        chosen ? chosen->name().c_str() : "(null)");
                              const std::shared_ptr<KNDownloadConfig> downloader = shared->Downloader();
                              if (chosen && downloader) {
                                  downloader->setAuthProfile(chosen);
                                  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, kSelectDelay),
                                                 dispatch_get_main_queue(), [shared] {
                                                     if (LoginViewController* self = shared->self.load())
                                                         self->authProfileSelectbuttonAction(nullptr);
                                                 });
                              } else {
                                  view->cancelButtonClicked(nullptr);
                              }
                          });
}

void LoginViewController::authProfileSelectbuttonAction(NSObject*)
{
    const std::shared_ptr<KNDownloadConfig> downloader = configDownloader();
    const AuthProfilePtr chosen = downloader ? downloader->authProfile() : nullptr;
    TAVIO_LOG(kTavioLogEvent, "Selected auth profile - %s", chosen ? chosen->name().c_str() : "(null)");
    if (chosen)
        startInBackground([](const std::shared_ptr<Shared>& shared) { DownloadConfiguration(shared); });
}

void LoginViewController::downloadTavioProfile()
{
    DownloadConfiguration(m_shared);
}

void LoginViewController::DownloadConfiguration(const std::shared_ptr<Shared>& shared)
{
    if (!ConfigLock().tryLock()) {
        TAVIO_LOG(kTavioLogWarning, "%s", kLockRefused);
        return;
    }
    OnMain(shared, [](LoginViewController& view) { view.tavioProfileDownloadDidStart(); });
    const std::shared_ptr<KNDownloadConfig> downloader = shared->Downloader();
    CFRef<CFDictionaryRef> failure;
    TavioProfilePtr profile;
    if (!downloader) {
        failure = InfoWithDescription(std::string());
    } else {
        TavioErrorPtr error;
        const auto document =
            downloader->downloadConfigFromExternalIP(kConfigTimeout, &error, !shared->Accepted());
        if (!document) {
            failure = InfoOf(error);
            if (!failure)
                failure = InfoWithDescription(std::string());
        } else {
            try {
                profile = TavioProfile::initWithConfigData(*document);
                if (!profile) {
                    failure = InfoWithDescription(std::string());
                } else if (!profile->isInititalized() && profile->error()) {
                    failure = InfoOf(profile->error());
                    profile.reset();
                } else {
                    profile->setUserName(downloader->userName());
                    std::string password = downloader->password();
                    profile->setPassword(password);
                    WipeSecret(password);
                }
            } catch (const TavioProfileException& e) {
                failure = CFRef<CFDictionaryRef>::Retain(e.userInfo());
                profile.reset();
            } catch (const std::exception& e) {
                TAVIO_LOG(kTavioLogError, "Failed to read the downloaded profile. Exception caught - %s",
                          e.what());
                failure = InfoWithDescription(e.what());
                profile.reset();
            }
        }
    }
    if (profile) {
        OnMain(shared, [profile](LoginViewController& view) {
            view.tavioProfileDownloadDidFinishSuccessfully(profile);
        });
    } else {
        OnMain(shared, [failure](LoginViewController& view) {
            view.tavioProfileDownloadDidFinishWithError(failure.get());
        });
    }
    TAVIO_LOG(kTavioLogTrace, "Lock released");
    ConfigLock().unlock();
}

void LoginViewController::tavioProfileDownloadDidStart()
{
    TAVIO_LOG(kTavioLogEvent, "Profile download started");
    disableBasicControls();
    setNextTitle("Download");
    setSpinnerVisible(true);
}

void LoginViewController::tavioProfileDownloadDidFinishSuccessfully(TavioProfilePtr profile)
{
    TAVIO_LOG(kTavioLogEvent, "Profile downloaded successfully");
    enableBasicControls();
    m_shared->SetDownloader(nullptr);
    m_shared->SetAccepted(false);
    setNextTitle("OK");
    setSpinnerVisible(false);
    WipeField(passwordSTF.get());
    if (ApplicationManager* manager = ScreenManager("profile download"))
        manager->handleTavioProfileDownload(std::move(profile));
}

void LoginViewController::authenticationProfilesDownloadDidFinishWithError(CFDictionaryRef userInfo)
{
    TAVIO_LOG(kTavioLogError, "Auth profile download failed with error - %s",
              DescribeDictionary(userInfo).c_str());
    showDownloadFailure(userInfo);
}

void LoginViewController::tavioProfileDownloadDidFinishWithError(CFDictionaryRef userInfo)
{
    TAVIO_LOG(kTavioLogError, "Profile download failed with error - %s",
              DescribeDictionary(userInfo).c_str());
    showDownloadFailure(userInfo);
}

void LoginViewController::showDownloadFailure(CFDictionaryRef userInfo)
{
    const CFRef<CFDictionaryRef> kept = CFRef<CFDictionaryRef>::Retain(userInfo);
    enableBasicControls();
    setSpinnerVisible(false);
    resetViewControllerDataModels();
    CFRef<CFMutableDictionaryRef> message = NewDictionary();
    SetText(message.get(), kInputAttributeDialogButton1String, LocalizedText("OK"));
    SetText(message.get(), "NSLocalizedDescription",
            TextValue(kept.get(), "NSLocalizedDescription").value_or(""));
    SetText(message.get(), "NSLocalizedRecoverySuggestion",
            TextValue(kept.get(), "NSLocalizedRecoverySuggestion").value_or(""));
    if (ApplicationManager* manager = ScreenManager("download failure"))
        manager->showDialogWithTitle(LocalizedText("Download failed"), message.get(), nullptr);
}

void LoginViewController::showSSLCertificateError(TavioErrorPtr error)
{
    const std::string fingerprint =
        error ? error->Text(kTavioServerCertificateFingerprintKey) : std::string();
    CFRef<CFMutableDictionaryRef> message = NewDictionary();
    SetText(message.get(), kInputAttributeDialogButton1String, LocalizedText("Continue"));
    SetText(message.get(), kInputAttributeDialogButton2String, LocalizedText("Cancel"));
    SetText(message.get(), "NSLocalizedDescription", error ? error->Text(kTavioLocalizedDescriptionKey) : "");
    SetText(message.get(), "NSLocalizedRecoverySuggestion",
            error ? error->Text(kTavioLocalizedRecoverySuggestionKey) : "");
    const std::shared_ptr<Shared> shared = m_shared;
    ApplicationManager* manager = ScreenManager("certificate prompt");
    if (!manager)
        return;
    manager->showDialogWithTitle(
        LocalizedText("Server certificate error"), message.get(),
        [shared, fingerprint](long response, CFTypeRef) {
            LoginViewController* view = shared->self.load();
            if (!view)
                return;
            const std::shared_ptr<KNDownloadConfig> downloader = shared->Downloader();
            if (response != 1 || !downloader || fingerprint.empty() || !view->serverURLTF ||
                !view->userNameTF) {
                view->resetViewControllerDataModels();
                return;
            }
            TAVIO_LOG(kTavioLogWarning, "User accepted the server certificate for this download");
            shared->SetAccepted(true);
            // Same attempt: the gateway client keeps the password it was given.
            downloader->setController(
                std::make_shared<Controller>(view->serverURLTF->stringValue(), std::string(), std::string()));
            downloader->setUserName(view->userNameTF->stringValue());
            downloader->setAcceptedServerCertificate(fingerprint);
            view->startInBackground(
                [downloader](const std::shared_ptr<Shared>& s) { FetchAuthProfiles(s, downloader, false); });
        });
}

void LoginViewController::enableBasicControls()
{
    for (NSControl* control :
         std::vector<NSControl*>{serverURLTF.get(), userNameTF.get(), passwordSTF.get(), nextButton.get()})
        if (control)
            control->setEnabled(true);
}

void LoginViewController::disableBasicControls()
{
    for (NSControl* control :
         std::vector<NSControl*>{serverURLTF.get(), userNameTF.get(), passwordSTF.get(), nextButton.get()})
        if (control)
            control->setEnabled(false);
}

void LoginViewController::resetViewControllerDataModels()
{
    if (const auto downloader = m_shared->Downloader())
        downloader->cancelAllHTTPOperations();
    m_shared->SetDownloader(nullptr);
    m_shared->SetAccepted(false);
    authenticationProfiles.clear();
    WipeField(passwordSTF.get());
    setSpinnerVisible(false);
    setNextTitle("OK");
    if (cancelButton)
        cancelButton->setEnabled(true);
    enableBasicControls();
}

void LoginViewController::cancelButtonClicked(NSObject*)
{
    TAVIO_LOG(kTavioLogEvent, "User requested cancel download");
    if (const auto downloader = m_shared->Downloader())
        downloader->cancelAllHTTPOperations();
    resetViewControllerDataModels();
    if (ApplicationManager* manager = ScreenManager("cancel download"))
        manager->popViewController(nullptr, std::string());
}

void LoginViewController::textDidBeginEditing(NSObject*)
{
    resetViewControllerDataModels();
    setNextTitle("OK");
}

bool LoginViewController::controlTextViewDoCommandBySelector(NSControl& control, NSTextView*,
                                                             const std::string& selector)
{
    if (selector == "insertNewline:")
        nextButtonClicked(&control);
    return false;
}

void LoginViewController::describe(std::vector<std::string>& lines, int depth) const
{
    NSViewController::describe(lines, depth);
    AddStateLine(lines, depth + 1,
                 std::string("download ") + (configDownloader() ? "under way" : "none") + ", certificate " +
                     (userAcceptedServerCertificate() ? "accepted" : "not accepted") + ", auth profiles " +
                     std::to_string(authenticationProfiles.size()));
}

} // namespace Tavio
