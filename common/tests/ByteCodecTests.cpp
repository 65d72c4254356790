#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SystemUtils/ByteReader.h"
#include "common/SystemUtils/ByteWriter.h"

using VELMAR_COMMON::ByteReader;
using VELMAR_COMMON::ByteWriter;

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(ByteReader, ReadsBigEndianValuesInOrder)
{
    const std::string bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11xyz", 20);
    ByteReader reader(bytes);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    std::string text;
    ASSERT_TRUE(reader.ReadU8(u8) && reader.ReadBE16(u16) && reader.ReadBE32(u32) && reader.ReadBE64(u64) &&
                reader.Skip(2) && reader.ReadBytes(3, text));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0203);
    EXPECT_EQ(u32, 0x04050607u);
    EXPECT_EQ(u64, 0x08090a0b0c0d0e0full);
    EXPECT_EQ(text, "xyz");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.Offset(), 20u);
}

// Each read, at every position from which it cannot complete, fails, leaves
// the position alone and touches no byte past the end (the buffer is exactly
// the input's size, so AddressSanitizer sees any over-read).
TEST(ByteReader, ReadsThatWouldPassTheEndFailAndDoNotMove)
{
    struct Read {
        const char* name;
        size_t width;
        std::function<bool(ByteReader&)> run;
    };
    const std::vector<Read> reads = {
        {"u8", 1,
         [](ByteReader& r) {
             uint8_t v = 0;
             return r.ReadU8(v);
         }},
        {"be16", 2,
         [](ByteReader& r) {
             uint16_t v = 0;
             return r.ReadBE16(v);
         }},
        {"be32", 4,
         [](ByteReader& r) {
             uint32_t v = 0;
             return r.ReadBE32(v);
         }},
        {"be64", 8,
         [](ByteReader& r) {
             uint64_t v = 0;
             return r.ReadBE64(v);
         }},
        {"bytes5", 5,
         [](ByteReader& r) {
             std::string v;
             return r.ReadBytes(5, v);
         }},
        {"skip3", 3, [](ByteReader& r) { return r.Skip(3); }},
    };
    for (size_t size = 0; size <= 9; ++size) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + (size == 0)]);
        std::memset(buffer.get(), 0xAB, size + (size == 0));
        for (const Read& read : reads) {
            for (size_t at = 0; at <= size; ++at) {
                SCOPED_TRACE(std::string(read.name) + " size " + std::to_string(size) + " at " +
                             std::to_string(at));
                ByteReader reader(buffer.get(), size);
                ASSERT_TRUE(reader.Seek(at));
                const bool fits = size - at >= read.width;
                EXPECT_EQ(read.run(reader), fits);
                EXPECT_EQ(reader.Offset(), fits ? at + read.width : at);
            }
        }
    }
    ByteReader reader(nullptr, 10); // no data: nothing to read
    uint8_t v = 0;
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_FALSE(reader.ReadU8(v));
    EXPECT_FALSE(reader.Seek(1));
    std::string huge;
    ByteReader small(std::string("ab"));
    EXPECT_FALSE(small.ReadBytes(SIZE_MAX, huge));
    EXPECT_FALSE(small.Skip(SIZE_MAX));
}

TEST(ByteWriter, WritesBigEndianAndBackPatchesLengths)
{
    std::string bytes;
    ByteWriter writer(bytes);
    writer.WriteU8(0x01);
    writer.WriteBE16(0x0203);
    writer.WriteBE32(0x04050607);
    writer.WriteBE64(0x08090a0b0c0d0e0full);
    EXPECT_EQ(Hex(writer.Bytes()), "0102030405060708090a0b0c0d0e0f");

    // Nested lengths: the outer one counts the inner field and its body.
    std::string out = "xx"; // appends after what is there
    ByteWriter framed(out);
    const ByteWriter::Slot outer = framed.Reserve32();
    framed.WriteBE16(7);
    const ByteWriter::Slot inner = framed.Reserve16();
    framed.WriteBytes(std::string("abc"));
    ASSERT_TRUE(framed.Patch(inner));
    ASSERT_TRUE(framed.Patch(outer));
    EXPECT_EQ(Hex(out), Hex("xx") + "00000007" + "0007" + "0003" + Hex("abc"));

    std::string nothing;
    ByteWriter empty(nothing);
    const ByteWriter::Slot none = empty.Reserve16();
    EXPECT_TRUE(empty.Patch(none));
    EXPECT_EQ(Hex(empty.Bytes()), "0000");
}

TEST(ByteWriter, BodyTooLongForItsSlotFails)
{
    for (const size_t body : {size_t(0xFFFF), size_t(0x10000), size_t(0x12345)}) {
        SCOPED_TRACE(body);
        std::string narrow;
        ByteWriter writer(narrow);
        const ByteWriter::Slot length = writer.Reserve16();
        writer.WriteBytes(std::string(body, 'a'));
        const bool fits = body <= 0xFFFF;
        EXPECT_EQ(writer.Patch(length), fits);
        // A failed patch leaves the field zero, never a cut length.
        EXPECT_EQ(Hex(writer.Bytes().substr(0, 2)), fits ? "ffff" : "0000");

        std::string wider;
        ByteWriter wide(wider);
        const ByteWriter::Slot length32 = wide.Reserve32();
        wide.WriteBytes(std::string(body, 'a'));
        EXPECT_TRUE(wide.Patch(length32));
    }
    std::string none;
    ByteWriter writer(none);
    EXPECT_FALSE(writer.Patch(ByteWriter::Slot{4, 2})); // a slot the writer never made

    std::string text;
    ByteWriter counted(text);
    EXPECT_TRUE(counted.WriteCounted16("ab"));
    EXPECT_FALSE(counted.WriteCounted16(std::string(0x10000, 'z')));
    EXPECT_EQ(Hex(counted.Bytes()), "0002" + Hex("ab"));
}
