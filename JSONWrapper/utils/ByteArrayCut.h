// Reads the byte arrays of named top-level members of a JSON object text
// straight into bytes, so that a content object that is mostly one large byte
// array never becomes a tree of one JSON value per byte. The rest of the text,
// with null in place of each array cut out, is then parsed as usual.
//
// The scan is linear and declines (false, nothing cut) whatever it is unsure
// of, which the general reader then handles as before: text that is not an
// object, a member name with an escape, a named member given twice, an array
// element that is not a plain decimal integer of the signed 32-bit range.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace JSON_WRAPPER {

// True when at least one member named in keys held such an array: *rest is
// the text with null in place of each, and (*bytes)[name] the array's bytes,
// the low 8 bits of each element, as JSONUtils::ConvertArrayValueToString
// gives them. False: *rest and *bytes are untouched.
bool CutByteArrays(const std::string& text, const std::vector<std::string>& keys, std::string* rest,
                   std::map<std::string, std::string>* bytes);

} // namespace JSON_WRAPPER
