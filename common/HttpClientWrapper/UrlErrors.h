// Errors of the request operations in the URL-loading domain's codes: the one
// table from libcurl's results to those codes and their texts, and the codes
// the operations set themselves.
#pragma once

#include <string>

namespace VELMAR_COMMON {

extern const char* const kURLErrorDomain; // "NSURLErrorDomain"

enum URLErrorCode {
    kURLErrorUnknown = -1,
    kURLErrorCancelled = -999,
    kURLErrorBadURL = -1000,
    kURLErrorTimedOut = -1001,
    kURLErrorUnsupportedURL = -1002,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorHTTPTooManyRedirects = -1007,
    kURLErrorBadServerResponse = -1011,
    kURLErrorUserCancelledAuthentication = -1012,
    kURLErrorDataLengthExceedsMaximum = -1103,
    kURLErrorSecureConnectionFailed = -1200,
    kURLErrorServerCertificateHasBadDate = -1201,
    kURLErrorServerCertificateUntrusted = -1202,
    kURLErrorServerCertificateHasUnknownRoot = -1203,
    kURLErrorServerCertificateNotYetValid = -1204,
    kURLErrorClientCertificateRejected = -1205,
    kURLErrorClientCertificateRequired = -1206,
    kURLErrorCannotLoadFromNetwork = -2000,
};

struct URLErrorEntry {
    int curlCode; // -1: the row of every result the table does not name
    int code;
    const char* description;
};

// The row of a failed transfer's libcurl result (never CURLE_OK).
const URLErrorEntry& URLErrorForCurlCode(int curlCode);
// The text of one of the codes above; the unknown error's for any other.
const char* URLErrorDescription(int code);
// The code that names an X.509 verification error of the server's chain (for
// the log: a refused chain always ends the request with the cancelled
// authentication error).
int URLErrorForVerifyError(int x509Error);

} // namespace VELMAR_COMMON
