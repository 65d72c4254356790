/*
 * Wraps zlib for buffers whose lengths fit in 16 bits. Each call sets up its own stream, runs it
 * to the end in one pass and tears it down, so calls share nothing but the logger. compress and
 * uncompress write into a caller's fixed buffer, for which compressUpperBound gives a size, while
 * uncompress1 finds the size itself by trying larger and larger buffers.
 */
#include "common/SoHFactory/CompressUtils.h"

#include <cstring>
#include <vector>

#include <zlib.h>

#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

namespace {

const Logger& Log()
{
    static Logger s_log("Common.CompressUtils");
    return s_log;
}

// zlib's stream never writes through next_in; the cast only satisfies its API.
Bytef* InputPointer(const BYTE* input)
{
    return const_cast<Bytef*>(reinterpret_cast<const Bytef*>(input));
}

} // namespace

int CompressUtils::compress(const BYTE* input, UINT16 inputLength, BYTE* output, UINT16 outputSize)
{
    z_stream stream;
    // Null allocator fields tell zlib to use its own default memory functions, so they must be
    // zero before deflateInit reads them.
    std::memset(&stream, 0, sizeof(stream));
    int rc = deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        QS_LOG_ERROR(Log(), L"compress: Can not initialize compression. Error " << rc);
        return -1;
    }
    stream.next_in = InputPointer(input);
    stream.avail_in = inputLength;
    stream.next_out = reinterpret_cast<Bytef*>(output);
    stream.avail_out = outputSize;
    // With Z_FINISH, Z_STREAM_END comes back only when all input and the trailer fitted into the
    // output. Z_OK here means that the output ran full, so it is treated as a failure too.
    rc = deflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_END) {
        // avail_out counts down as zlib writes: with outputSize 1000 and 940 left, 60 bytes were
        // written.
        const int written = static_cast<int>(outputSize - stream.avail_out);
        deflateEnd(&stream);
        return written;
    }
    QS_LOG_ERROR(Log(), L"compress: Can not compress. Error " << rc);
    deflateEnd(&stream);
    return -1;
}

unsigned long CompressUtils::compressUpperBound(const BYTE* /*input*/, UINT16 inputLength)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    int rc = deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        QS_LOG_ERROR(Log(), L"compressUpperBound: Can not initialize compression. Error " << rc);
        return 0;
    }
    // The bound depends on the stream's settings, so the stream is opened at the same level as in
    // compress. It can exceed 16 bits: 65535 input bytes already give a bound above 65535, hence
    // the wider return type.
    const unsigned long bound = deflateBound(&stream, inputLength);
    if (bound == 0)
        QS_LOG_ERROR(Log(), L"compressUpperBound: Can not get compress buffer size. ");
    deflateEnd(&stream);
    return bound;
}

int CompressUtils::uncompress(const BYTE* input, UINT16 inputLength, BYTE* output, UINT16 outputSize)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.next_in = InputPointer(input);
    stream.avail_in = inputLength;
    int rc = inflateInit(&stream);
    if (rc != Z_OK) {
        QS_LOG_ERROR(Log(), L"uncompress: Can not initialize uncompression. Error " << rc);
        return -1;
    }
    stream.next_out = reinterpret_cast<Bytef*>(output);
    stream.avail_out = outputSize;
    // Anything but Z_STREAM_END fails, which covers damaged data, input that stops early and an
    // output that is too small. Bytes may already have been written into output by then.
    rc = inflate(&stream, Z_FINISH);
    if (rc != Z_STREAM_END) {
        QS_LOG_ERROR(Log(), L"uncompress: Can not uncompress. Error " << rc);
        inflateEnd(&stream);
        return -1;
    }
    const int written = static_cast<int>(outputSize - stream.avail_out);
    inflateEnd(&stream);
    return written;
}

int CompressUtils::uncompress1(const BYTE* input, UINT16 inputLength, std::string& output,
                               UINT16& outputLength)
{
    output.clear();
    outputLength = 0;
    std::vector<Bytef> buffer(UNCOMPRESS_STEP, 0);

    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.next_in = InputPointer(input);
    stream.avail_in = inputLength;
    int rc = inflateInit(&stream);
    if (rc != Z_OK) {
        QS_LOG_ERROR(Log(), L"uncompress1: Can not initialize uncompression. Error " << rc);
        return -1;
    }

    // Tries 8192, 16384 and so on up to 16 * 8192 = 131072 bytes. An expansion of 20000 bytes
    // fails twice and fits the third buffer of 24576, leaving avail_out at 4576.
    for (int attempt = 1; attempt <= UNCOMPRESS_ATTEMPTS; ++attempt) {
        // Each attempt starts over from the first input byte and the front of the buffer; the
        // output pointer must be set again because growing the buffer may move it.
        stream.next_in = InputPointer(input);
        stream.avail_in = inputLength;
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&stream, Z_FINISH);
        if (rc == Z_STREAM_END) {
            const size_t produced = buffer.size() - stream.avail_out;
            inflateEnd(&stream);
            // The buffer can hold up to 131072 bytes but outputLength just 65535, so an expansion
            // in between inflates well and is still refused before output is touched.
            if (produced > 0xFFFF) {
                QS_LOG_ERROR(Log(),
                             L"uncompress1: Uncompressed size " << produced << L" exceeds 65535 bytes");
                return -1;
            }
            output.assign(reinterpret_cast<const char*>(buffer.data()), produced);
            outputLength = static_cast<UINT16>(produced);
            return static_cast<int>(produced);
        }
        // Z_BUF_ERROR and Z_OK mean the stream has not ended, which a larger buffer may cure;
        // other codes cannot be cured that way. Input that stops early also gives Z_BUF_ERROR and
        // so runs through all the attempts before -1 is returned.
        if (rc != Z_BUF_ERROR && rc != Z_OK) {
            QS_LOG_ERROR(Log(), L"uncompress1: Can not uncompress1. Error " << rc);
            inflateEnd(&stream);
            return -1;
        }
        QS_LOG_DEBUG(Log(), L"uncompress1: Complete data was not inflated because output buffer size is "
                            L"not big enough. Buffer Size - "
                                << buffer.size());
        if (attempt == UNCOMPRESS_ATTEMPTS)
            break;
        buffer.assign(buffer.size() + UNCOMPRESS_STEP, 0);
        // Drops the progress of the failed attempt but keeps zlib's allocated state, so
        // inflateInit is not needed again.
        inflateReset(&stream);
        QS_LOG_DEBUG(Log(), L"uncompress1: Trying with New Buffer Size - " << buffer.size());
    }
    QS_LOG_ERROR(Log(), L"uncompress1: Failed to uncompress1 the data. Size of uncompressed buffer "
                        L"exceeds max limit - 128 KB");
    inflateEnd(&stream);
    return -1;
}

} // namespace VELMAR_COMMON
