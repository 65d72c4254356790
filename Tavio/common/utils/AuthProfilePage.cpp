/*
 * Pulls profile names out of a login page by position rather than by parsing the script.
 * ParseAuthProfilePage finds the marker's line, repairs its UTF-8, cuts the list out by character
 * counts and splits it at commas and slashes. The repair must come before the counting, so that a
 * malformed byte has become one whole character by then.
 */
#include "Tavio/common/utils/AuthProfilePage.h"

#include <algorithm>
#include <cstring>

namespace Tavio {

const char* const kAuthProfilesMarker = "var tavio_auth_profiles = new Array";

namespace {

// The page is split at line feeds, so a carriage return before one stays in the line and counts
// among these.
constexpr size_t kClosingCharacters = 8;
// U+FFFD in UTF-8. It takes three bytes for one bad byte, so decoded text can be longer than its
// input.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t SequenceLength(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // Tests the bounds before reading, so a sequence cut off by the end of the text counts as
    // malformed.
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F))
            return 0; // overlong or a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        // F0 with a low second byte is overlong; F4 with a high one lies beyond U+10FFFF.
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// Empty pieces are kept: "a,,b" gives three, and an empty text gives one empty piece. The pieces
// are views into the text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

std::string DecodeUtf8Lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = SequenceLength(bytes, i);
        // Advances a single byte, so the bytes E2 82 41 become two replacement characters and then
        // "A".
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::optional<std::vector<std::string>> ParseAuthProfilePage(std::string_view page, size_t lineCap)
{
    std::optional<std::string> found;
    size_t start = 0;
    while (start <= page.size()) {
        size_t end = page.find('\n', start);
        if (end == std::string_view::npos)
            end = page.size();
        const std::string_view line = page.substr(start, end - start);
        // A line over the cap is passed over without being searched, and the search goes on with
        // the next one.
        if (line.size() <= lineCap && line.find(kAuthProfilesMarker) != std::string_view::npos) {
            found = DecodeUtf8Lossy(line);
            break;
        }
        start = end + 1;
    }
    if (!found)
        return std::nullopt;

    // Byte offset of every character of the line, and of its end.
    std::vector<size_t> offsets;
    for (size_t i = 0; i < found->size();) {
        offsets.push_back(i);
        // The decoded line is well formed, so the length is at least 1; the maximum guarantees
        // that the loop advances.
        i += std::max<size_t>(1, SequenceLength(*found, i));
    }
    const size_t characters = offsets.size();
    offsets.push_back(found->size());
    // The marker is ASCII, so its 35 bytes are 35 characters, and the parenthesis makes 36. With
    // the 8 closing characters, a line of 44 or fewer has no room for a list, while 45 leaves one
    // character.
    const size_t listStart = std::strlen(kAuthProfilesMarker) + 1;
    if (characters <= listStart + kClosingCharacters)
        return std::nullopt;
    const size_t from = offsets[listStart];
    const size_t to = offsets[characters - kClosingCharacters];
    const std::string_view list = std::string_view(*found).substr(from, to - from);

    std::vector<std::string> names;
    for (std::string_view entry : Split(list, ',')) {
        if (entry == "N/A" || entry == "\"N/A\"")
            continue;
        // For example, x/Corp/y splits into x, Corp and y, and the name is Corp.
        const std::vector<std::string_view> pieces = Split(entry, '/');
        if (pieces.size() >= 2)
            names.emplace_back(pieces[1]);
    }
    return names;
}

} // namespace Tavio
