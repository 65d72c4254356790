// zlib compression of statement-of-health payloads (zlib format, deflate,
// default level, one call per buffer). Lengths are 16-bit, as the payloads are.
#pragma once

#include <string>

#include "common/SoHFactory/SoHTypes.h"

namespace VELMAR_COMMON {

class CompressUtils {
public:
    CompressUtils() = delete;

    // Number of compressed bytes written into output, or -1 (also when the
    // output is too small).
    static int compress(const BYTE* input, UINT16 inputLength, BYTE* output, UINT16 outputSize);

    // Largest output of compress for that input length; 0 on failure.
    static unsigned long compressUpperBound(const BYTE* input, UINT16 inputLength);

    // Number of expanded bytes written into output, or -1 when the stream does
    // not end within output.
    static int uncompress(const BYTE* input, UINT16 inputLength, BYTE* output, UINT16 outputSize);

    // Expands into a buffer that grows in steps of 8192 bytes up to 128 KB.
    // Returns the number of expanded bytes (also stored in outputLength), or
    // -1 with output empty and outputLength 0. An expansion longer than 65535
    // bytes cannot be described by outputLength and is refused.
    static int uncompress1(const BYTE* input, UINT16 inputLength, std::string& output, UINT16& outputLength);

    static const int UNCOMPRESS_STEP = 8192;
    static const int UNCOMPRESS_ATTEMPTS = 16;
};

} // namespace VELMAR_COMMON
