// The state file of the VPN configuration stand-in: one JSON document with
// the enabled VPN types and every configuration, in creation order.
//
//   {"version": 1,
//    "enabledTypes": ["com.example.vpn"],
//    "configurations": [
//      {"id": "5F0C...", "type": "com.example.vpn", "name": "Gateway 1",
//       "enabled": true, "status": 0,
//       "configuration": {"RemoteAddress": {"string": "vpn.example.com"}},
//       "vendorData": {"maxsessiontime": {"string": "60"},
//                      "eccert": {"data": "MIIB..."}}}]}
//
// Values are typed: {"string": text}, {"integer": n}, {"real": x},
// {"bool": b}, {"data": Base64}, {"array": [values]} or
// {"dictionary": {key: value}}; "configuration" and "vendorData" are
// dictionaries or absent. Every text (type, id, name, key, string) is UTF-8.
// Reading is a pure step over the text, bounded in size and nesting, and says
// what was wrong.
//
// Secrets (the top-level entries named by IsSecretKey) are kept out of this
// file, which every local user may read: they live in a secrets file beside
// it, of the same format, whose records carry the secret entries alone. A
// file of the old form that holds secrets itself is still read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFDictionary.h"

namespace qs_platform {
namespace vpn {

// Largest state file that is read.
constexpr std::size_t kStateFileCap = 4 * 1024 * 1024;
// Deepest nesting of typed values.
constexpr int kStateValueDepth = 16;

struct StoredConfiguration {
    std::string id;
    std::string type;
    std::string name;
    bool enabled = false;
    int status = 0;
    CFDictionaryRef configuration = nullptr; // one reference each, or null
    CFDictionaryRef vendorData = nullptr;

    StoredConfiguration() = default;
    StoredConfiguration(const StoredConfiguration& other);
    StoredConfiguration& operator=(const StoredConfiguration& other);
    ~StoredConfiguration();
};

struct State {
    std::vector<std::string> enabledTypes;
    std::vector<StoredConfiguration> configurations;
};

// The state in text; false with a reason in error for anything that is not a
// state document as above (empty text reads as the empty state).
bool ParseState(const std::string& text, State& out, std::string& error);
// The text of the state; false when a value cannot be written (a kind other
// than those above, or nesting past kStateValueDepth).
bool WriteState(const State& state, std::string& out);

// Whether the top-level entry key of a configuration dictionary (vendor
// false) or of vendor data (vendor true) is a secret: "AuthPassword";
// "xauthpassword", "psk_encrypted", "ecpass" and "eccert".
bool IsSecretKey(bool vendor, const std::string& key);
// True when a configuration of state holds a secret entry.
bool HoldsSecrets(const State& state);
// The state without its secret entries (shared), and its configurations that
// have secret entries with their id, type and those entries alone (secrets:
// no name, not enabled, status 0).
void SplitSecrets(const State& state, State& shared, State& secrets);
// Adds the secret entries of secrets to the configurations of state with the
// same id; a secret record whose id state lacks is dropped.
void MergeSecrets(State& state, const State& secrets);

} // namespace vpn
} // namespace qs_platform
