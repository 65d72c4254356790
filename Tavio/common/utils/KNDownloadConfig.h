// The VPN client's client of the gateway's web interface: the list of
// authentication profiles from the login page, the login and the
// configuration document after it, the configuration document through the
// tunnel, and the gateway's logo. Every operation blocks the calling thread
// until its request has finished; cancelAllHTTPOperations from another thread
// makes a blocked operation return with the cancelled error (-999).
//
// Every request validates the server certificate. The one exception is the
// user's explicit "Continue" for a refused certificate: validate NO accepts,
// without evaluation, only the certificate named by
// setAcceptedServerCertificate (the fingerprint the refusal carried), and
// only for this object's requests. Without that fingerprint validate NO
// still validates.
//
// Neither the password, the form body, response headers nor the document is
// logged; cookies live in the process's memory only.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/services/ConfigDownloadFace.h"
#include "Tavio/common/tavioprofile/AuthProfile.h"
#include "Tavio/common/tavioprofile/Controller.h"
#include "Tavio/common/utils/KNHTTPRequestOperation.h"
#include "Tavio/common/utils/TavioError.h"
#include "common/HttpClientWrapper/HttpOperationQueue.h"

namespace Tavio {

extern const char* const kTavioProfileErrorDomain; // "TavioProfileError"
constexpr long kTavioServerCertificateErrorCode = 10000;
// Key of the refused certificate's SHA-256 fingerprint in a certificate
// error's user information.
#define kTavioServerCertificateFingerprintKey CFSTR("TavioServerCertificateFingerprint")

class KNDownloadConfig : public ConfigDownloadFace {
public:
    using Sleeper = void (*)(std::chrono::milliseconds);

    KNDownloadConfig(ControllerPtr controller, AuthProfilePtr authProfile, std::string userName,
                     std::string password);
    ~KNDownloadConfig() override;
    KNDownloadConfig(const KNDownloadConfig&) = delete;
    KNDownloadConfig& operator=(const KNDownloadConfig&) = delete;

    // Copied in and out under the object's lock.
    ControllerPtr controller() const;
    void setController(ControllerPtr controller);
    AuthProfilePtr authProfile() const;
    void setAuthProfile(AuthProfilePtr authProfile);
    std::string userName() const;
    void setUserName(std::string userName);
    void setPassword(std::string password);
    // The plain password; the caller wipes its copy after use.
    std::string password() const;
    bool isPinBasedAuth() const;
    void setIsPinBasedAuth(bool pin);
    // The certificate the user accepted with "Continue" (the fingerprint of a
    // certificate error); empty: none.
    void setAcceptedServerCertificate(std::string fingerprint);

    std::optional<std::vector<AuthProfilePtr>> getAuthProfiles(bool validate, TavioErrorPtr* errorOut);
    // Profiles of a login page; nullopt when it holds no usable list line.
    static std::optional<std::vector<AuthProfilePtr>>
    parseResponseAndGetAuthProfiles(const std::string& body);
    // timeout is not applied; the requests keep the client's time-out.
    std::optional<std::string> downloadConfigFromExternalIP(double timeout, TavioErrorPtr* errorOut,
                                                            bool validateServer);
    std::optional<std::string> downloadConfigFromInternalIP(TavioErrorPtr* errorOut);
    std::optional<std::string> downloadConfigFromInternalIP(TavioErrorPtr& errorOut) override;
    std::optional<std::string> doPOSTLoginOperation(const std::string& address, bool cookies,
                                                    TavioErrorPtr* errorOut, bool validateServer);
    std::optional<std::string> doGETConfigOperation(const std::string& address, bool cookies,
                                                    TavioErrorPtr* errorOut);
    std::optional<std::string> downloadLogo(bool useInternalIP, TavioErrorPtr* errorOut);
    void cancelAllHTTPOperations();
    size_t operationCount() const { return m_queue.OperationCount(); }

    static bool isInvalidServerCertificateResponse(long code);
    std::string description() const;

    // The login form of the current values (every value escaped).
    std::string loginForm() const;

    // The wait before the tunnel download; null restores the real sleep.
    static void setSleeper(Sleeper sleeper);

private:
    struct Request;
    std::unique_ptr<KNHTTPRequestOperation> run(const Request& request, bool validate);
    TavioErrorPtr requestError(const KNHTTPRequestOperation& operation) const;
    TavioErrorPtr certificateError(const KNHTTPRequestOperation& operation) const;

    mutable std::mutex m_mutex;
    ControllerPtr m_controller;
    AuthProfilePtr m_authProfile;
    std::string m_userName;
    std::string m_password;
    bool m_isPinBasedAuth = false;
    std::string m_acceptedFingerprint;
    bool m_lastLoginValidated = true;
    VELMAR_COMMON::CHttpOperationQueue m_queue;
};

// Makes one downloader per configuration refresh of the VPN service.
ConfigDownloadFactory GatewayConfigDownloadFactory();

} // namespace Tavio
