/*
 * Runs one HTTP request on a queue, blocks until it has ended, and turns what the transport saw
 * into a trust record and an error value. The settings are made first; runOn then builds the
 * transport operation, waits for it and calls finish, which records the presented certificates,
 * the server's fingerprint and whether the certificate was refused. Status, body and headers are
 * read from the operation itself. The error is built on demand, and an unacceptable status goes
 * before a transport failure.
 */
#include "Tavio/common/utils/KNHTTPRequestOperation.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <vector>

#include "Tavio/common/logger/KNLogger.h"
#include "common/HttpClientWrapper/CertUtils.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

using VELMAR_COMMON::CHttpRequestOperation;
using VELMAR_COMMON::CHttpRequestSpec;

const char* const kKNHTTPRequestOperationErrorDomain = "KNHTTPRequestOperationErrorDomain";

namespace {

// The table of the unexpected-status text.
constexpr const char* kOperationStringsTable = "HTTPRequestOperation";

struct StatusPhrase {
    long status;
    const char* phrase;
};
// The phrases are also translation keys. A status without a row gets the phrase of its hundred, so
// 418 becomes "client error".
const StatusPhrase kStatusPhrases[] = {
    {400, "bad request"},
    {401, "unauthorized"},
    {402, "payment required"},
    {403, "forbidden"},
    {404, "not found"},
    {405, "method not allowed"},
    {406, "unacceptable"},
    {407, "proxy authentication required"},
    {408, "request timed out"},
    {409, "conflict"},
    {410, "no longer exists"},
    {411, "length required"},
    {412, "precondition failed"},
    {413, "request too large"},
    {414, "requested URL too long"},
    {415, "unsupported media type"},
    {416, "requested range not satisfiable"},
    {417, "expectation failed"},
    {500, "internal server error"},
    {501, "unimplemented"},
    {502, "bad gateway"},
    {503, "service unavailable"},
    {504, "gateway timed out"},
    {505, "unsupported version"},
};

// format with its first "%@" and first "%ld" filled in.
std::string Fill(std::string format, const std::string& phrase, long status)
{
    // Plain text replacement rather than printf: a translated format that lacks a placeholder
    // simply leaves that value out.
    size_t at = format.find("%@");
    if (at != std::string::npos)
        format.replace(at, 2, phrase);
    // Searched for only now, because the first replacement moves the text behind it.
    at = format.find("%ld");
    if (at != std::string::npos)
        format.replace(at, 3, std::to_string(status));
    return format;
}

std::shared_ptr<X509> CertificateOf(const std::string& der)
{
    // d2i_X509 advances the pointer it is given, so it gets a local one. Bytes that do not parse
    // give a null pointer, which callers test for; X509_free accepts null.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return std::shared_ptr<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}

// A trust object over the DER certificates, evaluated once so that its chain
// is complete; null when none can be made.
CFRef<SecTrustRef> TrustOver(const std::vector<std::string>& chain)
{
    CFRef<CFMutableArrayRef> certificates =
        CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    if (!certificates)
        return CFRef<SecTrustRef>();
    for (const std::string& der : chain) {
        CFRef<CFDataRef> data = CFRef<CFDataRef>::Adopt(CFDataCreate(
            nullptr, reinterpret_cast<const UInt8*>(der.data()), static_cast<CFIndex>(der.size())));
        CFRef<SecCertificateRef> certificate = CFRef<SecCertificateRef>::Adopt(
            data ? SecCertificateCreateWithData(nullptr, data.get()) : nullptr);
        // A certificate that cannot be read is skipped, and the rest still form the chain. The
        // array retains what is appended, so the loop's own reference may go.
        if (certificate)
            CFArrayAppendValue(certificates.get(), certificate.get());
    }
    if (CFArrayGetCount(certificates.get()) == 0)
        return CFRef<SecTrustRef>();
    SecTrustRef trust = nullptr;
    if (SecTrustCreateWithCertificates(certificates.get(), nullptr, &trust) != errSecSuccess)
        return CFRef<SecTrustRef>();
    CFRef<SecTrustRef> owned = CFRef<SecTrustRef>::Adopt(trust);
    SecTrustResultType unused = kSecTrustResultInvalid;
    // The result is ignored on purpose of this helper: the evaluation serves to build the chain,
    // and finish takes the verdict from the operation's CertificateRefused.
    SecTrustEvaluate(trust, &unused);
    return owned;
}

void SetNumber(CFMutableDictionaryRef info, CFStringRef key, long value)
{
    // The number type must match long, since CFNumberCreate reads the value through a raw pointer.
    CFRef<CFNumberRef> number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberLongType, &value));
    if (number)
        CFDictionarySetValue(info, key, number.get());
}

void SetString(CFMutableDictionaryRef info, CFStringRef key, const std::string& text)
{
    // When no string can be made the key is left out; a null value must not reach a dictionary
    // with the CFType callbacks.
    if (CFRef<CFStringRef> value = StringOf(text))
        CFDictionarySetValue(info, key, value.get());
}

} // namespace

std::string LocalizedText(const char* text, const char* table)
{
    if (!text || !*text)
        return std::string();
    CFRef<CFStringRef> key = StringOf(text);
    // A null name makes the bundle search its default strings table.
    CFRef<CFStringRef> name = table ? StringOf(table) : CFRef<CFStringRef>();
    CFRef<CFStringRef> found = CFRef<CFStringRef>::Adopt(
        CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key.get(), CFSTR(""), name.get()));
    return found ? Utf8Of(found.get()) : std::string(text);
}

KNHTTPRequestOperation::KNHTTPRequestOperation(CHttpRequestSpec spec) : m_spec(std::move(spec))
{
    // A fingerprint that comes in with the spec is dropped, so acceptance without evaluation has
    // to be requested through the setter.
    m_spec.acceptedFingerprint.clear();
}

KNHTTPRequestOperation::~KNHTTPRequestOperation()
{
    // The body can be a login form with a password. OPENSSL_cleanse is used because a plain memset
    // before the memory is freed may be optimized away. The test keeps [0] off an empty body.
    if (!m_spec.body.empty())
        OPENSSL_cleanse(&m_spec.body[0], m_spec.body.size());
}

void KNHTTPRequestOperation::setAcceptsCertificateWithoutEvaluation(const std::string& fingerprint)
{
    m_spec.acceptedFingerprint = fingerprint;
}

double KNHTTPRequestOperation::secondsSinceStart() const
{
    // The platform reports the interval since a past date: negative.
    return -std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void KNHTTPRequestOperation::runOn(VELMAR_COMMON::CHttpOperationQueue& queue)
{
    // The operation is built from the spec here, so settings must be in place before this point.
    // Use an object for one run: the trust record and a cached error are not reset.
    m_operation = std::make_shared<CHttpRequestOperation>(m_spec);
    // Set before the first log line, because secondsSinceStart measures from it.
    m_start = std::chrono::steady_clock::now();
    const char* url = m_spec.url.c_str();
    TAVIO_LOG(kTavioLogTrace, "== REQUEST START Operation - %s ==", url);
    TAVIO_LOG(kTavioLogTrace, "== STARTED Operation - %s\tTime  %f ==", url, secondsSinceStart());
    queue.AddAndWait(m_operation);
    // Must follow the wait, since finish reads the results of the ended operation.
    finish();
}

void KNHTTPRequestOperation::finish()
{
    const CHttpRequestOperation& op = *m_operation;
    const char* url = m_spec.url.c_str();
    // Without a handshake, as when the connection failed earlier, the protection space stays
    // unset, the fingerprint empty and hasValidCertificate true. That flag therefore means "not
    // refused", not "checked".
    if (op.HandshakeSeen()) {
        TAVIO_LOG(kTavioLogTrace, "== AUTHENTICATION RECEIVED Operation - %s\tTime  %f ==", url,
                  secondsSinceStart());
        ServerTrustProtectionSpace space;
        space.host = VELMAR_COMMON::CHttpClientWrapper::UrlHost(m_spec.url);
        // May be null although the space is set: the handshake was seen, but no trust object could
        // be made from the certificates.
        space.serverTrust = TrustOver(op.PresentedChain());
        m_space = std::move(space);
        // The first certificate is the server's own. If it does not parse, the fingerprint stays
        // empty.
        if (!op.PresentedChain().empty())
            if (std::shared_ptr<X509> leaf = CertificateOf(op.PresentedChain().front()))
                m_fingerprint = VELMAR_COMMON::CertUtils::GetCertFingerprint(leaf.get());
        if (op.CertificateRefused()) {
            TAVIO_LOG(kTavioLogTrace, "== Connection %s has invalid cert. Cancelling auth ==", url);
            m_hasValidCertificate = false;
        } else {
            TAVIO_LOG(kTavioLogTrace, "== Connection %s has valid cert ==", url);
        }
    }
    if (op.Status() != 0)
        TAVIO_LOG(kTavioLogTrace, "== RESPONSE RECEIVED [%lu] Operation - %s\tTime  %f ==",
                  static_cast<unsigned long>(op.Status()), url, secondsSinceStart());
    // A cancelled request gets its own line instead of being logged as a failed connection.
    if (op.ErrorCode() == VELMAR_COMMON::kURLErrorCancelled)
        TAVIO_LOG(kTavioLogTrace, "== CENCELED Operation - %s\tTime  %f ==", url, secondsSinceStart());
    else if (op.ErrorCode() != 0)
        TAVIO_LOG(kTavioLogTrace, "== CONNECTION FAILED Operation(%s)\nError - %s", url,
                  op.ErrorDescription().c_str());
    TAVIO_LOG(kTavioLogTrace, "== FINSHED Operation - %s\tTime  %f ==", url, secondsSinceStart());
}

long KNHTTPRequestOperation::statusCode() const
{
    // 0 stands both for a request that has not run and for one that got no response.
    return m_operation ? m_operation->Status() : 0;
}

const std::string& KNHTTPRequestOperation::responseData() const
{
    // Gives the returned reference something lasting to refer to before the run.
    static const std::string none;
    return m_operation ? m_operation->Body() : none;
}

std::string KNHTTPRequestOperation::responseHeader(const std::string& name) const
{
    return m_operation ? m_operation->ResponseHeader(name) : std::string();
}

size_t KNHTTPRequestOperation::responseHeaderCount() const
{
    return m_operation ? m_operation->ResponseHeaderCount() : 0;
}

TavioErrorPtr KNHTTPRequestOperation::error() const
{
    std::lock_guard<std::recursive_mutex> lock(m_errorMutex);
    // Reading too early returns null without setting the flag, so a later read can still build the
    // error.
    if (m_errorBuilt || !m_operation || !m_operation->IsFinished())
        return m_error;
    // A separate flag is needed because null is also a valid outcome; it spares a successful
    // request the work on later reads.
    m_errorBuilt = true;
    const CHttpRequestOperation& op = *m_operation;
    if (op.Status() != 0)
        m_error = statusError(op.Status(), m_spec.method, m_spec.url);
    // Reached with no response at all, or with a good status whose transfer failed later: status
    // 200 with a transport error code reports the transport error.
    if (!m_error && op.ErrorCode() != 0)
        m_error = MakeTavioErrorWithDescription(VELMAR_COMMON::kURLErrorDomain, op.ErrorCode(),
                                                op.ErrorDescription());
    return m_error;
}

std::string KNHTTPRequestOperation::localizedStringForStatusCode(long status)
{
    for (const StatusPhrase& row : kStatusPhrases)
        if (row.status == status)
            return LocalizedText(row.phrase);
    // Stays in place for 500 and above without a row, such as 507, and for values below 100.
    const char* phrase = "server error";
    if (status >= 100 && status < 200)
        phrase = "informational";
    else if (status >= 200 && status < 300)
        phrase = "success";
    else if (status >= 300 && status < 400)
        phrase = "redirected";
    else if (status >= 400 && status < 500)
        phrase = "client error";
    return LocalizedText(phrase);
}

TavioErrorPtr KNHTTPRequestOperation::statusError(long status, const std::string& method,
                                                  const std::string& url)
{
    if (status >= 200 && status <= 299)
        return nullptr;
    const std::string phrase = localizedStringForStatusCode(status);
    std::string description;
    std::string recovery;
    // Both ends are inclusive. Without translations, 404 gives "Check server address and user
    // credentials.", a line break and "Error- not found (404)". 302 takes the other branch, with
    // "redirected (302)" and a separate recovery text.
    if (status >= 400 && status <= 898) {
        description = LocalizedText("Check server address and user credentials.") + "\n" +
                      Fill(LocalizedText("Error- %@ (%ld)"), phrase, status);
    } else {
        description = Fill(
            LocalizedText("Request failed: Unexpected server response - %@ (%ld)", kOperationStringsTable),
            phrase, status);
        recovery = LocalizedText("Contact your network administrator");
    }
    CFRef<CFMutableDictionaryRef> info = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Without a dictionary the error still carries its description, but not the URL, method or
    // status.
    if (!info)
        return MakeTavioErrorWithDescription(kKNHTTPRequestOperationErrorDomain,
                                             VELMAR_COMMON::kURLErrorBadServerResponse, description);
    SetString(info.get(), kTavioLocalizedDescriptionKey, description);
    if (!recovery.empty())
        SetString(info.get(), kTavioLocalizedRecoverySuggestionKey, recovery);
    SetString(info.get(), kTavioErrorFailingURLStringKey, url);
    SetString(info.get(), kKNHTTPOperationFailingMethodKey, method);
    // The error's code is the same for every unacceptable status, so a caller that must tell 401
    // from 404 has to read this entry.
    SetNumber(info.get(), kKNHTTPOperationFailingStatusKey, status);
    return MakeTavioError(kKNHTTPRequestOperationErrorDomain, VELMAR_COMMON::kURLErrorBadServerResponse,
                          info.get());
}

} // namespace Tavio
