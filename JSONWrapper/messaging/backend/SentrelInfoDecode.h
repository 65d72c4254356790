// The stored form of "Sentrel.info" taken back to its record: Base64, then the
// data cipher's hex text, then the JSON object, then the record's checks.
// Pure: the caller reads the file and turns the step that failed into its
// log line.
#pragma once

#include <string>

#include "JSONWrapper/messaging/backend/SentrelInfo.h"

namespace JSON_WRAPPER {

enum class SentrelInfoDecodeResult {
    Ok,
    EmptyFile,      // no bytes at all
    EmptyData,      // nothing decodes from the Base64 text
    ParseFailed,    // the cipher text or the JSON record is broken
    ValidateFailed, // another machine's record, or a hash that does not match
};

// Fills info on Ok; on failure info may hold the fields read so far. The
// intermediate texts are wiped.
SentrelInfoDecodeResult DecodeSentrelInfo(const std::string& stored, CSentrelInfo& info);

} // namespace JSON_WRAPPER
