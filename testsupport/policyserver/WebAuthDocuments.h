// The policy-server fixture's side of the web-authentication documents: the
// three requests read strictly with expat (root and element names, order,
// counts, the namespace and hexBinary all checked; no document type
// declaration, so no entities and nothing fetched), and the three replies
// written by this code alone.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qs_policy {

enum class RequestKind { Auth, PostureNotify, PostureReeval };

struct WebAuthRequest {
    std::string userName;
    std::string password; // the caller compares and wipes it
    bool hasPassword = false;
    std::string soh; // bytes
    std::string statusMessage;
    std::vector<std::pair<std::string, std::string>> interfaces; // (MAC, IP)
    std::vector<std::pair<std::string, std::string>> attributes; // (name, value)
    std::string opaqueState;                                     // bytes
};

// True with out filled when text is one request document of that kind, at
// most maxBytes long; otherwise false with fault saying what and where.
bool ReadWebAuthRequest(RequestKind kind, const std::string& text, const std::string& nameSpace,
                        std::size_t maxBytes, WebAuthRequest& out, std::string& fault);

struct AuthStatusReply {
    std::string status = "SUCCESS"; // written as given
    bool hasMessage = true;
    std::string message;
    std::string sohr;                                             // bytes; empty: no element
    std::string opaqueState;                                      // bytes; empty: no element
    std::vector<std::pair<std::string, std::string>> enforcement; // (name, value)
};

std::string WriteAuthStatus(const AuthStatusReply& reply, const std::string& nameSpace);
std::string WritePostureNotifyResponse(const std::string& statusQueryUrlPath, const std::string& nameSpace);
std::string WritePostureReevalResponse(const std::string& sohr, const std::string& nameSpace);

// Upper-case hexBinary of bytes.
std::string HexOf(const std::string& bytes);

} // namespace qs_policy
