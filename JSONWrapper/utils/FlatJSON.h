// A quick reader of the flat objects our peers send most: one object of
// string and integer members, printable ASCII without escapes, each name once
// ({"content":"...","id":4,"name":"PingRequest"}). It declines anything else
// (escapes, other bytes, nesting, other values, comments, repeated names, an
// empty object), which the general reader then handles; what it accepts it
// reads as the general reader does, text after the object included (ignored).
#pragma once

#include <json/value.h>

namespace JSON_WRAPPER {

// True with *out set for a flat object at the start of [begin, end); false
// with *out untouched otherwise.
bool ParseFlatObject(const char* begin, const char* end, Json::Value* out);

} // namespace JSON_WRAPPER
