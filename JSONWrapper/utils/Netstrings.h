// Netstring framing of the local links: "<length>:<payload>,". The static
// helpers encode one payload and split a whole input; a connection that reads
// a stream keeps a NetstringDecoder, which keeps partial frames between reads
// and tells malformed input from incomplete input.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "JSONWrapper/utils/NetstringDecoder.h"

namespace JSON_WRAPPER {

class Netstrings {
public:
    Netstrings() = delete;

    static constexpr std::uint64_t kDefaultMaxFrameLength = 16u * 1024u * 1024u;

    // The largest payload a decoder accepts unless told otherwise: the
    // setting "NetstringFrameCap" (default kDefaultMaxFrameLength).
    static std::uint64_t GetMaxFrameLength();
    static void SetMaxFrameLength(std::uint64_t bytes);

    // *frame becomes "<byte count>:<text>," (invalid UTF-8 dropped from text).
    static bool Encode(const std::string& text, std::string* frame);
    // Appends the payloads of every frame of input to *items. False when the
    // input is malformed or ends inside a frame; payloads before that stay.
    static bool Decode(const std::string& input, std::list<std::string>* items, bool logItems);
    // The first payload; false when the whole input does not decode.
    static bool Decode(const std::string& input, std::string* item, bool logItems);
};

} // namespace JSON_WRAPPER
