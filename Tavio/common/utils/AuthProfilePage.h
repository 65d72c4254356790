// The list of authentication profiles in a gateway's login page: one script
// line that begins with the marker and "(", whose list runs from the
// character after the parenthesis up to its last 8 characters. Entries are
// comma-separated; "N/A", bare or quoted, means no profile; the name of any
// other entry is its second "/"-piece, taken as it stands (blanks and quotes
// kept); an entry without "/" is skipped. Counts are in characters of the
// line read as UTF-8, a bad byte counting as one replacement character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavio {

extern const char* const kAuthProfilesMarker; // "var tavio_auth_profiles = new Array"

// The names of the first line holding the marker, possibly none; nullopt
// when no line holds it or that line is too short to hold a list. Lines
// longer than lineCap bytes are not searched.
std::optional<std::vector<std::string>> ParseAuthProfilePage(std::string_view page, size_t lineCap);

// bytes as UTF-8 with every malformed sequence replaced by U+FFFD.
std::string DecodeUtf8Lossy(std::string_view bytes);

} // namespace Tavio
