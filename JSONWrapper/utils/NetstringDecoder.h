// Incremental netstring decoder, one per connection: "<length>:<payload>,".
// Bytes are fed as they arrive; Next() hands out complete payloads in order and
// tells an incomplete frame (wait for more bytes) from malformed input (reset
// or close the connection). Each byte is examined once, so decoding is linear
// in the input however it is split; the declared length is checked against the
// cap before any payload is buffered.
//
//   SkipSpace --digit--> Length --':'--> Payload --(length bytes, ',')--> SkipSpace
//                          |  \--blank--> LengthEnd --':'--> Payload
//   any other byte, a length over the cap or no ',' after the payload: Malformed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace JSON_WRAPPER {

class NetstringDecoder {
public:
    enum class Status { Frame, Incomplete, Malformed };
    enum class Error { None, BadLength, MissingColon, FrameTooLong, MissingTerminator };

    // maxFrameLength: the largest payload accepted, in bytes.
    explicit NetstringDecoder(std::uint64_t maxFrameLength);
    NetstringDecoder(); // the process-wide cap (Netstrings::GetMaxFrameLength)

    void Feed(const char* data, std::size_t length);
    void Feed(const std::string& bytes) { Feed(bytes.data(), bytes.size()); }

    // Frame: *payload is the next payload with blanks, tabs, CR and LF trimmed
    // from both ends and invalid UTF-8 removed. Incomplete: more bytes are
    // needed. Malformed: stays so until Reset().
    Status Next(std::string* payload);

    // Drops buffered input and any error.
    void Reset();

    Error LastError() const { return m_error; }
    // Stream offset of the byte that made the input malformed.
    std::uint64_t ErrorOffset() const { return m_errorOffset; }
    // The length text of the bad frame (bounded), and a log line for the error.
    const std::string& ErrorText() const { return m_errorText; }
    std::string ErrorMessage() const;
    // True when no part of a frame is buffered (only white space was seen).
    bool Idle() const;
    std::size_t Buffered() const { return m_buffer.size() - m_pos; }
    // Memory the buffer holds: once a large frame is done it is given back.
    std::size_t Held() const { return m_buffer.capacity(); }
    std::uint64_t MaxFrameLength() const { return m_max; }

private:
    enum class State { SkipSpace, Length, LengthEnd, Payload };

    Status Fail(Error error, std::size_t at);
    void Compact();

    std::uint64_t m_max;
    std::string m_buffer;
    std::size_t m_pos = 0;        // next byte to examine
    std::size_t m_frameStart = 0; // first byte of the current length text
    std::uint64_t m_consumed = 0; // bytes dropped from the front of m_buffer
    State m_state = State::SkipSpace;
    std::uint64_t m_length = 0;
    unsigned m_digits = 0;
    Error m_error = Error::None;
    std::uint64_t m_errorOffset = 0;
    std::string m_errorText;
    std::string m_lengthText; // start of the length text dropped by Compact()
};

} // namespace JSON_WRAPPER
