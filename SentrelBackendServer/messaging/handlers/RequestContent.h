// How every request handler of the posture service decodes a request: the
// envelope's content is first held against the most its type can hold, so
// that content no real request carries is refused before it is Base64-decoded,
// deciphered or parsed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageType.h"

namespace MAC_AGENT {

// The most bytes of Base64 text the content of a request of this type may
// have (settings "UpdateAgentConfContentCap", "ProcessSoHRContentCap",
// "AgentScriptContentCap", "UpdateSentrelInfoContentCap", and
// "RequestContentCap" for every other type).
std::uint64_t RequestContentCap(JSON_WRAPPER::MessageType type);

// Bytes of the envelope's content text; 0 when it is not a text.
std::size_t ContentLength(const JSON_WRAPPER::Message& message);

// Decodes the message's content into request; false, with an error line,
// when the content is longer than the cap of the request's type (nothing is
// decoded) or when the request's Deserialize fails. The content is read in
// place, not copied.
bool DecodeRequest(const JSON_WRAPPER::Message& message, JSON_WRAPPER::CEncryptedMessage& request);

} // namespace MAC_AGENT
