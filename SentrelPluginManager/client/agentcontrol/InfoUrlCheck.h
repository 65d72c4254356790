// Which info URLs of the authentication server's requests are handed on: only
// https ones on the host the control channel connected to (compared ignoring
// case, any port, no user part). Pure text checks, no I/O.
#pragma once

#include <string>

namespace InfoUrlCheck {

// True when url is "https://" + serverHost (an IPv6 literal in brackets) with
// an optional port and then nothing, or a '/', '?' or '#' and the rest.
// serverHost may be given with or without the brackets of an IPv6 literal.
bool IsOnServer(const std::string& url, const std::string& serverHost);

} // namespace InfoUrlCheck
