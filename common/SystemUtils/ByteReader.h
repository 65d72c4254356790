// Bounds-checked reading of bytes from outside. Every read either takes all
// the bytes it needs and advances, or fails and leaves the position where it
// was; no read passes the end of the buffer. Numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VELMAR_COMMON {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    explicit ByteReader(const std::string& bytes)
        : ByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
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

    bool ReadBE32(uint32_t& value) { return ReadBig(4, value); }
    bool ReadBE64(uint64_t& value) { return ReadBig(8, value); }

    bool ReadBytes(size_t count, std::string& out)
    {
        if (count > Remaining())
            return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), count);
        m_pos += count;
        return true;
    }

private:
    template <typename T> bool ReadBig(size_t width, T& value)
    {
        if (Remaining() < width)
            return false;
        T v = 0;
        for (size_t i = 0; i < width; ++i)
            v = static_cast<T>(v << 8 | m_data[m_pos + i]);
        value = v;
        m_pos += width;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace VELMAR_COMMON
