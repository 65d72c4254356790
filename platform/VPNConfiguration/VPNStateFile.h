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

} // namespace vpn
} // namespace qs_platform
