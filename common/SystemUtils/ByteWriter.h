// Big-endian writing of wire bytes, the counterpart of ByteReader. A length
// field whose value is known only after its body is written is back-patched:
//
//   ByteWriter w(out);
//   w.WriteBE16(type);
//   const ByteWriter::Slot length = w.Reserve16();
//   ... write the body ...
//   if (!w.Patch(length)) -> the body is too long for 16 bits
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VELMAR_COMMON {

class ByteWriter {
public:
    // A reserved length field: where it is and how many bytes wide.
    struct Slot {
        size_t offset;
        size_t width;
    };

    // Appends to out.
    explicit ByteWriter(std::string& out) : m_out(&out) {}
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void WriteU8(uint8_t value) { m_out->push_back(static_cast<char>(value)); }
    void WriteBE16(uint16_t value)
    {
        m_out->push_back(static_cast<char>(value >> 8));
        m_out->push_back(static_cast<char>(value & 0xFF));
    }
    void WriteBE32(uint32_t value) { WriteBig(value, 4); }
    void WriteBE64(uint64_t value) { WriteBig(value, 8); }
    void WriteBytes(const void* data, size_t size)
    {
        if (size > 0)
            m_out->append(static_cast<const char*>(data), size);
    }
    void WriteBytes(const std::string& bytes) { m_out->append(bytes); }

    // A zero length field, to be patched once its body is written.
    Slot Reserve16() { return Reserve(2); }
    Slot Reserve32() { return Reserve(4); }
    // Writes into slot the number of bytes written after it. False, leaving
    // the field zero, when that number does not fit the field.
    bool Patch(Slot slot)
    {
        const size_t end = slot.offset + slot.width;
        if (end > m_out->size() || slot.width > 8)
            return false;
        const uint64_t length = m_out->size() - end;
        if (slot.width < 8 && length >> (8 * slot.width) != 0)
            return false;
        char* field = &(*m_out)[slot.offset];
        for (size_t i = 0; i < slot.width; ++i)
            field[i] = static_cast<char>((length >> (8 * (slot.width - 1 - i))) & 0xFF);
        return true;
    }

    // A 16-bit length and the bytes; false, with nothing written, when they
    // are too long for it.
    bool WriteCounted16(const std::string& bytes)
    {
        if (bytes.size() > 0xFFFF)
            return false;
        WriteBE16(static_cast<uint16_t>(bytes.size()));
        WriteBytes(bytes);
        return true;
    }

    size_t Size() const { return m_out->size(); }
    const std::string& Bytes() const { return *m_out; }

    static std::string BE32(uint32_t value)
    {
        std::string out;
        ByteWriter(out).WriteBE32(value);
        return out;
    }

private:
    // Byte by byte: push_back stays inline, where a short append would not.
    void WriteBig(uint64_t value, size_t width)
    {
        for (size_t i = width; i > 0; --i)
            m_out->push_back(static_cast<char>((value >> (8 * (i - 1))) & 0xFF));
    }

    Slot Reserve(size_t width)
    {
        const Slot slot{m_out->size(), width};
        for (size_t i = 0; i < width; ++i)
            m_out->push_back('\0');
        return slot;
    }

    std::string* m_out;
};

} // namespace VELMAR_COMMON
