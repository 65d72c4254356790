#include "JSONWrapper/utils/NetstringDecoder.h"

#include <algorithm>

#include "JSONWrapper/utils/Netstrings.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {

// A length never needs more digits than this; it stops endless leading zeros.
constexpr unsigned kMaxLengthDigits = 20;
// Keeps length arithmetic far from overflow.
constexpr std::uint64_t kHardMaxFrameLength = std::uint64_t(1) << 48;
constexpr std::size_t kMaxErrorText = 64;
// Buffer memory kept between frames.
constexpr std::size_t kKeptCapacity = 64 * 1024;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAscii(const char* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

// Invalid UTF-8 removed (kept as it is when nothing would be left).
void CleanUtf8(std::string* payload)
{
    if (IsAscii(payload->data(), payload->size()))
        return;
    std::string clean;
    StringUtils::fromUTF8(*payload, &clean);
    if (!clean.empty())
        payload->swap(clean);
}

} // namespace

NetstringDecoder::NetstringDecoder(std::uint64_t maxFrameLength)
    : m_max(std::min(maxFrameLength, kHardMaxFrameLength))
{
}

NetstringDecoder::NetstringDecoder() : NetstringDecoder(Netstrings::GetMaxFrameLength()) {}

void NetstringDecoder::Feed(const char* data, std::size_t length)
{
    if (m_error != Error::None || data == nullptr || length == 0)
        return;
    m_buffer.append(data, length);
}

void NetstringDecoder::Reset()
{
    m_consumed += m_buffer.size();
    std::string().swap(m_buffer);
    m_pos = 0;
    m_frameStart = 0;
    m_state = State::SkipSpace;
    m_length = 0;
    m_digits = 0;
    m_error = Error::None;
    m_errorOffset = 0;
    m_errorText.clear();
    m_lengthText.clear();
}

bool NetstringDecoder::Idle() const
{
    return m_error == Error::None && m_state == State::SkipSpace &&
           std::all_of(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos), m_buffer.end(), IsSpace);
}

std::string NetstringDecoder::ErrorMessage() const
{
    switch (m_error) {
    case Error::BadLength:
    case Error::MissingColon:
        return "Encountered non-integer = " + m_errorText;
    case Error::FrameTooLong:
        return "Frame length over the limit of " + std::to_string(m_max) + " bytes at offset " +
               std::to_string(m_errorOffset);
    case Error::MissingTerminator:
        return "Missing frame terminator at offset " + std::to_string(m_errorOffset);
    case Error::None:
        break;
    }
    return std::string();
}

NetstringDecoder::Status NetstringDecoder::Fail(Error error, std::size_t at)
{
    m_error = error;
    m_errorOffset = m_consumed + at;
    std::size_t end = m_buffer.find(':', m_frameStart);
    if (end == std::string::npos)
        end = m_buffer.size();
    const std::size_t room = kMaxErrorText - std::min(kMaxErrorText, m_lengthText.size());
    end = std::min(end, m_frameStart + room);
    m_errorText =
        StringUtils::trim(m_lengthText + m_buffer.substr(m_frameStart, end - m_frameStart), " \t\r\n");
    return Status::Malformed;
}

// Drops examined bytes once they are at least half the buffer, so that every
// byte is moved at most once on average. The dropped part of a length still
// being read is kept (bounded) for the error text, so that the text does not
// depend on how the bytes arrived.
void NetstringDecoder::Compact()
{
    const std::size_t drop = m_pos;
    if (drop == 0 || drop < m_buffer.size() - drop)
        return;
    if ((m_state == State::Length || m_state == State::LengthEnd) && m_frameStart < drop &&
        m_lengthText.size() < kMaxErrorText)
        m_lengthText.append(m_buffer, m_frameStart,
                            std::min(drop - m_frameStart, kMaxErrorText - m_lengthText.size()));
    m_buffer.erase(0, drop);
    m_consumed += drop;
    m_pos = 0;
    m_frameStart = (m_frameStart >= drop) ? m_frameStart - drop : 0;
    // A large frame's memory is not kept once most of it is consumed; the
    // copy moves at most a quarter of what was appended since it grew.
    if (m_buffer.capacity() > kKeptCapacity && m_buffer.size() <= m_buffer.capacity() / 4)
        std::string(m_buffer).swap(m_buffer);
}

NetstringDecoder::Status NetstringDecoder::Next(std::string* payload)
{
    if (m_error != Error::None)
        return Status::Malformed;
    const std::size_t size = m_buffer.size();
    for (;;) {
        switch (m_state) {
        case State::SkipSpace:
            while (m_pos < size && IsSpace(m_buffer[m_pos]))
                ++m_pos;
            if (m_pos == size) {
                Compact();
                return Status::Incomplete;
            }
            m_frameStart = m_pos;
            m_lengthText.clear();
            if (m_buffer[m_pos] < '0' || m_buffer[m_pos] > '9')
                return Fail(Error::BadLength, m_pos);
            m_state = State::Length;
            m_length = 0;
            m_digits = 0;
            break;

        case State::Length:
            while (m_state == State::Length) {
                if (m_pos == size) {
                    Compact();
                    return Status::Incomplete;
                }
                const char c = m_buffer[m_pos];
                if (c >= '0' && c <= '9') {
                    const auto digit = static_cast<std::uint64_t>(c - '0');
                    if (++m_digits > kMaxLengthDigits)
                        return Fail(Error::BadLength, m_pos);
                    if (m_length > m_max / 10 || m_length * 10 + digit > m_max)
                        return Fail(Error::FrameTooLong, m_pos);
                    m_length = m_length * 10 + digit;
                } else if (c == ':') {
                    m_state = State::Payload;
                } else if (IsSpace(c)) {
                    m_state = State::LengthEnd;
                } else {
                    return Fail(Error::MissingColon, m_pos);
                }
                ++m_pos;
            }
            break;

        case State::LengthEnd:
            while (m_pos < size && IsSpace(m_buffer[m_pos]))
                ++m_pos;
            if (m_pos == size) {
                Compact();
                return Status::Incomplete;
            }
            if (m_buffer[m_pos] != ':')
                return Fail(Error::MissingColon, m_pos);
            ++m_pos;
            m_state = State::Payload;
            break;

        case State::Payload: {
            const auto length = static_cast<std::size_t>(m_length);
            if (size - m_pos < length + 1) {
                Compact();
                // Room for the whole frame at once: a large one is not copied
                // again each time the buffer would double.
                if (length > kKeptCapacity && m_buffer.capacity() < m_pos + length + 1)
                    m_buffer.reserve(m_pos + length + 1);
                return Status::Incomplete;
            }
            if (m_buffer[m_pos + length] != ',')
                return Fail(Error::MissingTerminator, m_pos + length);
            std::size_t begin = m_pos;
            std::size_t end = m_pos + length;
            while (begin < end && IsSpace(m_buffer[begin]))
                ++begin;
            while (end > begin && IsSpace(m_buffer[end - 1]))
                --end;
            if (payload != nullptr && end - begin > kKeptCapacity &&
                size - (m_pos + length + 1) <= kKeptCapacity) {
                // A large payload that ends the input is handed over in the
                // buffer itself instead of being copied out of it.
                std::string after(m_buffer, m_pos + length + 1);
                m_consumed += m_pos + length + 1;
                m_buffer.resize(end);
                m_buffer.erase(0, begin);
                payload->swap(m_buffer);
                m_buffer.swap(after);
                std::string().swap(after);
                m_pos = 0;
                m_frameStart = 0;
                m_state = State::SkipSpace;
                CleanUtf8(payload);
                return Status::Frame;
            }
            if (payload != nullptr) {
                payload->assign(m_buffer, begin, end - begin);
                CleanUtf8(payload);
            }
            m_pos += length + 1;
            m_state = State::SkipSpace;
            Compact();
            return Status::Frame;
        }
        }
    }
}

} // namespace JSON_WRAPPER
