// Bounds-checked reading of statement-of-health bytes. Every read either
// takes all the bytes it needs and advances, or fails and leaves the position
// where it was; no read passes the end of the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VELMAR_COMMON {

class SoHByteReader {
public:
    SoHByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    explicit SoHByteReader(const std::string& bytes)
        : SoHByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
    {
    }

    size_t Offset() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos == m_size; }
    // Pointer to the current position (valid for Remaining() bytes).
    const uint8_t* Current() const { return m_data + m_pos; }

    // Moves to an absolute position; false (and no move) beyond the end.
    bool Seek(size_t offset)
    {
        if (offset > m_size)
            return false;
        m_pos = offset;
        return true;
    }

    bool Skip(size_t count)
    {
        if (count > Remaining())
            return false;
        m_pos += count;
        return true;
    }

    bool ReadU8(uint8_t& value)
    {
        if (Remaining() < 1)
            return false;
        value = m_data[m_pos++];
        return true;
    }

    bool ReadBE16(uint16_t& value)
    {
        if (Remaining() < 2)
            return false;
        value = static_cast<uint16_t>(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos += 2;
        return true;
    }

    bool ReadBE32(uint32_t& value)
    {
        if (Remaining() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | m_data[m_pos + i];
        m_pos += 4;
        return true;
    }

    bool ReadBE64(uint64_t& value)
    {
        if (Remaining() < 8)
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | m_data[m_pos + i];
        m_pos += 8;
        return true;
    }

    bool ReadBytes(size_t count, std::string& out)
    {
        if (count > Remaining())
            return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), count);
        m_pos += count;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace VELMAR_COMMON
