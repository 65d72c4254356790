#include "Tavio/common/utils/KNDownloadConfig.h"

#include <openssl/crypto.h>

#include <atomic>
#include <thread>

#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/tavioprofile/DownloadClock.h"
#include "Tavio/common/utils/AuthProfilePage.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

const char* const kTavioProfileErrorDomain = "TavioProfileError";

namespace {

constexpr const char* kLoginPath = "/tavio/login";
constexpr const char* kConfigPath = "/tavio/config?ikever=3&os=osx10.5";
constexpr const char* kLogoPath = "/tavio/na/tavio_logo";
constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kMismatchText =
    "The identity of this server has not been verified. Server's certificate does not match the name.";
constexpr const char* kSecureText =
    "An SSL error has occurred and a secure connection to the server cannot be made.";
constexpr const char* kCertificateRecovery = "Would you like to connect to the server anyway?";

// Fallbacks of the settings, used only when a setting's own default were
// unreadable.
constexpr unsigned long long kResponseCapFallback = 4ull << 20;
constexpr unsigned long long kTimeoutFallback = 60;
constexpr unsigned long long kLineCapFallback = 64ull << 10;

void RealSleep(std::chrono::milliseconds wait)
{
    std::this_thread::sleep_for(wait);
}

std::atomic<KNDownloadConfig::Sleeper> s_sleeper{RealSleep};

std::nullopt_t Fail(TavioErrorPtr* errorOut, TavioErrorPtr error)
{
    if (errorOut)
        *errorOut = std::move(error);
    return std::nullopt;
}

void Clear(TavioErrorPtr* errorOut)
{
    if (errorOut)
        errorOut->reset();
}

std::string TextOf(const TavioErrorPtr& error)
{
    return error ? error->Text(kTavioLocalizedDescriptionKey) : std::string();
}

void Wipe(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

} // namespace

struct KNDownloadConfig::Request {
    const char* method;
    std::string address;
    std::string path;
    bool formHeader;
    std::string body;
    bool cookies;
};

KNDownloadConfig::KNDownloadConfig(ControllerPtr controller, AuthProfilePtr authProfile, std::string userName,
                                   std::string password)
    : m_controller(controller ? controller->copy() : nullptr),
      m_authProfile(authProfile ? authProfile->copy() : nullptr), m_userName(std::move(userName)),
      m_password(std::move(password))
{
}

KNDownloadConfig::~KNDownloadConfig()
{
    cancelAllHTTPOperations();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controller.reset();
    m_authProfile.reset();
    m_userName.clear();
    Wipe(m_password);
}

ControllerPtr KNDownloadConfig::controller() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controller ? m_controller->copy() : nullptr;
}

void KNDownloadConfig::setController(ControllerPtr controller)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controller = controller ? controller->copy() : nullptr;
}

AuthProfilePtr KNDownloadConfig::authProfile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_authProfile ? m_authProfile->copy() : nullptr;
}

void KNDownloadConfig::setAuthProfile(AuthProfilePtr authProfile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_authProfile = authProfile ? authProfile->copy() : nullptr;
}

std::string KNDownloadConfig::userName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userName;
}

void KNDownloadConfig::setUserName(std::string userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userName = std::move(userName);
}

void KNDownloadConfig::setPassword(std::string password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Wipe(m_password);
    m_password = std::move(password);
}

std::string KNDownloadConfig::password() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

bool KNDownloadConfig::isPinBasedAuth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isPinBasedAuth;
}

void KNDownloadConfig::setIsPinBasedAuth(bool pin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isPinBasedAuth = pin;
}

void KNDownloadConfig::setAcceptedServerCertificate(std::string fingerprint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acceptedFingerprint = std::move(fingerprint);
}

void KNDownloadConfig::setSleeper(Sleeper sleeper)
{
    s_sleeper = sleeper ? sleeper : RealSleep;
}

std::string KNDownloadConfig::loginForm() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_isPinBasedAuth)
        return "cmd=nextpin&pin=" + StringByEscapingCharacters(m_password);
    return "opcode=login&url=" + StringByEscapingCharacters(kLoginPath) +
           "&needxml=1&uid=" + StringByEscapingCharacters(m_userName) +
           "&passwd=" + StringByEscapingCharacters(m_password) +
           "&vap=" + StringByEscapingCharacters(m_authProfile ? m_authProfile->name() : std::string());
}

std::unique_ptr<KNHTTPRequestOperation> KNDownloadConfig::run(const Request& request, bool validate)
{
    VELMAR_COMMON::CHttpRequestSpec spec;
    spec.method = request.method;
    spec.url = "https://" + request.address + request.path;
    if (request.formHeader)
        spec.headers.emplace_back("content-type", kFormType);
    spec.body = request.body;
    spec.handleCookies = request.cookies;
    spec.timeoutSeconds =
        static_cast<int>(qs_settings::GetNumber("GatewayRequestTimeoutSecs", kTimeoutFallback));
    spec.maxBodyBytes =
        static_cast<size_t>(qs_settings::GetNumber("GatewayResponseCap", kResponseCapFallback));
    auto operation = std::make_unique<KNHTTPRequestOperation>(std::move(spec));
    if (!validate) {
        std::string accepted;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            accepted = m_acceptedFingerprint;
        }
        if (accepted.empty())
            TAVIO_LOG(kTavioLogWarning, "No accepted server certificate. Validating the server certificate");
        else
            operation->setAcceptsCertificateWithoutEvaluation(accepted);
    }
    operation->runOn(m_queue);
    return operation;
}

TavioErrorPtr KNDownloadConfig::requestError(const KNHTTPRequestOperation& operation) const
{
    TavioErrorPtr error = operation.error();
    if (error && error->domain == VELMAR_COMMON::kURLErrorDomain &&
        error->code == VELMAR_COMMON::kURLErrorDataLengthExceedsMaximum)
        return KNError::errorWithCode(-15);
    return error;
}

bool KNDownloadConfig::isInvalidServerCertificateResponse(long code)
{
    return code == VELMAR_COMMON::kURLErrorCannotLoadFromNetwork ||
           (code >= VELMAR_COMMON::kURLErrorClientCertificateRequired &&
            code <= VELMAR_COMMON::kURLErrorSecureConnectionFailed);
}

TavioErrorPtr KNDownloadConfig::certificateError(const KNHTTPRequestOperation& operation) const
{
    const ControllerPtr gateway = controller();
    const std::string address = gateway ? gateway->external_ip() : std::string();
    const char* description = kSecureText;
    const auto& space = operation.serverTrustProtectionSpace();
    SecTrustRef trust = space ? space->serverTrust.get() : nullptr;
    if (trust && SecTrustGetCertificateCount(trust) > 0) {
        const CFRef<CFDictionaryRef> info =
            CertificateUtils::getCertificationInfo(SecTrustGetCertificateAtIndex(trust, 0));
        const std::string name = TextValue(info.get(), "CertificateInfoSubjectCommonName").value_or("");
        TAVIO_LOG(kTavioLogEvent, "Server certificate common name - %s", name.c_str());
        if (name.empty())
            TAVIO_LOG(
                kTavioLogError,
                "Failed to get server certificate common name. Error - Empty name retrieved by certificate "
                "info - %s",
                TextValue(info.get(), "CertificateInfoIssuedBy").value_or("").c_str());
        else if (name != address)
            description = kMismatchText;
    }
    CFRef<CFMutableDictionaryRef> info = NewDictionary();
    SetText(info.get(), "NSLocalizedDescription", LocalizedText(description));
    SetText(info.get(), "NSLocalizedRecoverySuggestion", LocalizedText(kCertificateRecovery));
    if (!operation.serverCertificateFingerprint().empty())
        SetText(info.get(), "TavioServerCertificateFingerprint", operation.serverCertificateFingerprint());
    return MakeTavioError(kTavioProfileErrorDomain, kTavioServerCertificateErrorCode, info.get());
}

std::optional<std::vector<AuthProfilePtr>> KNDownloadConfig::getAuthProfiles(bool validate,
                                                                             TavioErrorPtr* errorOut)
{
    Clear(errorOut);
    const ControllerPtr gateway = controller();
    const std::string address = gateway ? gateway->external_ip() : std::string();
    if (address.empty()) {
        TAVIO_LOG(kTavioLogError, "Failed to download auth profiles. Error - Empty external ip");
        return Fail(errorOut, KNError::errorWithCode(-13));
    }
    const auto operation = run({"GET", address, kLoginPath, true, std::string(), true}, validate);
    if (const TavioErrorPtr error = requestError(*operation)) {
        if (!operation->hasValidCertificate() ||
            error->code == VELMAR_COMMON::kURLErrorUserCancelledAuthentication ||
            isInvalidServerCertificateResponse(error->code)) {
            TAVIO_LOG(kTavioLogError, "Server has invalid certificate");
            return Fail(errorOut, certificateError(*operation));
        }
        TAVIO_LOG(kTavioLogError, "Operation finished with error - %s", TextOf(error).c_str());
        return Fail(errorOut, error);
    }
    if (operation->responseData().empty()) {
        TAVIO_LOG(kTavioLogError, "Empty response received");
        return Fail(errorOut, KNError::errorWithCode(-14));
    }
    auto profiles = parseResponseAndGetAuthProfiles(operation->responseData());
    if (!profiles) {
        TAVIO_LOG(kTavioLogError, "No auth profiles parsed");
        return Fail(errorOut, KNError::errorWithCode(-16));
    }
    return profiles;
}

std::optional<std::vector<AuthProfilePtr>>
KNDownloadConfig::parseResponseAndGetAuthProfiles(const std::string& body)
{
    const auto names = ParseAuthProfilePage(
        body, static_cast<size_t>(qs_settings::GetNumber("GatewayPageLineCap", kLineCapFallback)));
    if (!names)
        return std::nullopt;
    std::vector<AuthProfilePtr> profiles;
    std::string list;
    for (const std::string& name : *names) {
        profiles.push_back(std::make_shared<AuthProfile>(name, std::string()));
        list += (list.empty() ? "" : ", ") + name;
    }
    TAVIO_LOG(kTavioLogTrace, "Web Auth profile list %s", list.c_str());
    return profiles;
}

std::optional<std::string> KNDownloadConfig::doPOSTLoginOperation(const std::string& address, bool cookies,
                                                                  TavioErrorPtr* errorOut,
                                                                  bool validateServer)
{
    Clear(errorOut);
    // The HTTP client keeps no response cache, so there is none to empty
    // before the login.
    std::string form = loginForm();
    const auto operation = run({"POST", address, kLoginPath, true, form, cookies}, validateServer);
    Wipe(form);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastLoginValidated = validateServer;
    }
    if (const TavioErrorPtr error = requestError(*operation)) {
        TAVIO_LOG(kTavioLogError, "Operation failed with error - %s", TextOf(error).c_str());
        return Fail(errorOut, error);
    }
    if (operation->responseData().empty()) {
        TAVIO_LOG(kTavioLogError, "Error - Empty response received from server");
        return Fail(errorOut, KNError::errorWithCode(-14));
    }
    return operation->responseData();
}

std::optional<std::string> KNDownloadConfig::doGETConfigOperation(const std::string& address, bool cookies,
                                                                  TavioErrorPtr* errorOut)
{
    Clear(errorOut);
    bool validate = true;
    if (cookies) {
        // After a login: the certificate rule of that login.
        std::lock_guard<std::mutex> lock(m_mutex);
        validate = m_lastLoginValidated;
    }
    const std::string path = std::string(kConfigPath) + "#" + std::to_string(ProfileRandom());
    const AuthProfilePtr profile = authProfile();
    TAVIO_LOG(kTavioLogTrace, "Get config url - %s AuthProfile - %s", ("https://" + address + path).c_str(),
              profile ? profile->name().c_str() : "");
    // Configuration requests never answer from cached data; the client keeps
    // none.
    const auto operation = run({"GET", address, path, false, std::string(), cookies}, validate);
    if (const TavioErrorPtr error = requestError(*operation)) {
        TAVIO_LOG(kTavioLogError, "Operation failed with error - %s", TextOf(error).c_str());
        return Fail(errorOut, error);
    }
    return operation->responseData();
}

std::optional<std::string>
KNDownloadConfig::downloadConfigFromExternalIP(double timeout, TavioErrorPtr* errorOut, bool validateServer)
{
    (void)timeout;
    Clear(errorOut);
    const ControllerPtr gateway = controller();
    const std::string address = gateway ? gateway->external_ip() : std::string();
    if (address.empty()) {
        TAVIO_LOG(kTavioLogError, "Failed to download config from external ip. Error - Empty external ip");
        return Fail(errorOut, KNError::errorWithCode(-13));
    }
    TAVIO_LOG(kTavioLogTrace, "Performing login. External IP - %s", address.c_str());
    TavioErrorPtr loginError;
    if (!doPOSTLoginOperation(address, true, &loginError, validateServer)) {
        TAVIO_LOG(kTavioLogError, "Login operation failed. Error - %s", TextOf(loginError).c_str());
        return Fail(errorOut, loginError);
    }
    TAVIO_LOG(kTavioLogTrace, "Login is successful");
    TAVIO_LOG(kTavioLogTrace, "Performing get config operation");
    return doGETConfigOperation(address, true, errorOut);
}

std::optional<std::string> KNDownloadConfig::downloadConfigFromInternalIP(TavioErrorPtr* errorOut)
{
    Clear(errorOut);
    const ControllerPtr gateway = controller();
    const std::string address = gateway ? gateway->internal_ip() : std::string();
    if (address.empty()) {
        TAVIO_LOG(kTavioLogError, "Failed to download config from internal ip. Error - Empty internal ip.");
        return Fail(errorOut, KNError::errorWithCode(-13));
    }
    TAVIO_LOG(kTavioLogTrace, "Waiting for 2 sec before downloading config as vpn tunnel need some time.");
    s_sleeper.load()(std::chrono::seconds(2));
    TAVIO_LOG(kTavioLogTrace, "Wait over. Downloading config from internal ip");
    return doGETConfigOperation(address, false, errorOut);
}

std::optional<std::string> KNDownloadConfig::downloadConfigFromInternalIP(TavioErrorPtr& errorOut)
{
    return downloadConfigFromInternalIP(&errorOut);
}

std::optional<std::string> KNDownloadConfig::downloadLogo(bool useInternalIP, TavioErrorPtr* errorOut)
{
    Clear(errorOut);
    const ControllerPtr gateway = controller();
    const std::string address =
        gateway ? (useInternalIP ? gateway->internal_ip() : gateway->external_ip()) : std::string();
    if (address.empty()) {
        TAVIO_LOG(kTavioLogError, "Failed to download logo. Error - Empty %s ip",
                  useInternalIP ? "internal" : "external");
        return Fail(errorOut, KNError::errorWithCode(-13));
    }
    TAVIO_LOG(kTavioLogTrace, "Starting downloading logo from url - %s",
              ("https://" + address + kLogoPath).c_str());
    const auto operation = run({"GET", address, kLogoPath, false, std::string(), true}, true);
    if (const TavioErrorPtr error = requestError(*operation)) {
        TAVIO_LOG(kTavioLogError, "Failed to download logo. Error - %s", TextOf(error).c_str());
        return Fail(errorOut, error);
    }
    TAVIO_LOG(kTavioLogTrace, "Logo downloaded successfully. Image size - %ld bytes",
              static_cast<long>(operation->responseData().size()));
    return operation->responseData();
}

void KNDownloadConfig::cancelAllHTTPOperations()
{
    TAVIO_LOG(kTavioLogTrace, "Cancelling all http operations");
    TAVIO_LOG(kTavioLogTrace, "Running operation count - %d", static_cast<int>(m_queue.OperationCount()));
    std::string list;
    for (const std::string& operation : m_queue.Descriptions())
        list += (list.empty() ? "" : ", ") + operation;
    TAVIO_LOG(kTavioLogTrace, "(%s)", list.c_str());
    m_queue.CancelAll();
}

std::string KNDownloadConfig::description() const
{
    const ControllerPtr gateway = controller();
    const AuthProfilePtr profile = authProfile();
    return "{" + (gateway ? gateway->description() : std::string()) + " " +
           (profile ? profile->description() : std::string()) + " Username - " + userName() +
           " Download Operations - " + std::to_string(m_queue.OperationCount());
}

ConfigDownloadFactory GatewayConfigDownloadFactory()
{
    return [](ControllerPtr controller, AuthProfilePtr authProfile) -> std::unique_ptr<ConfigDownloadFace> {
        return std::make_unique<KNDownloadConfig>(std::move(controller), std::move(authProfile),
                                                  std::string(), std::string());
    };
}

} // namespace Tavio
