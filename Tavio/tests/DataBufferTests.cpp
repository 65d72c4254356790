#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Tavio/common/utils/databuffer.h"

namespace {

struct BufferFree {
    void operator()(databuffer* b) const { KNBufferFree(&b); }
};
using Buffer = std::unique_ptr<databuffer, BufferFree>;

std::string Used(const databuffer* b)
{
    size_t size = 0;
    const unsigned char* data = KNGetData(b, &size);
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

} // namespace

TEST(DataBuffer, WritesGrowRefuseOrLeaveTheBufferUnchanged)
{
    // Growth: a write ending at byte 1025 takes a growable buffer from 1024 to 2048.
    Buffer growing(KNCreateDymanicBuffer(1000));
    ASSERT_TRUE(growing);
    EXPECT_EQ(KNGetBufferize(growing.get()), 1024u);
    EXPECT_EQ(KNWriteBuffer(growing.get(), 1023, "x", 1), 0);
    EXPECT_EQ(KNGetBufferize(growing.get()), 1024u);
    EXPECT_EQ(KNWriteBuffer(growing.get(), 1024, "y", 1), 0);
    EXPECT_EQ(KNGetBufferize(growing.get()), 2048u);
    EXPECT_EQ(KNGetUsedBufSize(growing.get()), 1025u);
    EXPECT_EQ(Used(growing.get()).substr(1023), "xy");
    EXPECT_EQ(Used(growing.get())[0], '\0'); // the gap before is zero-filled

    unsigned char memory[16];
    std::memset(memory, 'm', sizeof memory);
    const unsigned char bytes[] = "constant";
    Buffer fixed(KNCreateFixedBuffer(10));
    Buffer caller(KNCreateFixedBufferWithData(memory, sizeof memory));
    Buffer constant(KNCreateConstBufferWithData(bytes, 8));
    ASSERT_TRUE(fixed && caller && constant);
    EXPECT_EQ(KNGetBufferize(fixed.get()), 1024u);
    ASSERT_EQ(KNAppendData(fixed.get(), "abc", 3), 0);
    ASSERT_EQ(KNAppendData(caller.get(), "abc", 3), 0);

    // Every write past a fixed capacity, at an overflowing offset, or into a
    // constant buffer fails and leaves the buffer as it was.
    const struct {
        const char* name;
        std::function<int(databuffer*)> write;
    } writes[] = {
        {"write past the end", [](databuffer* b) { return KNWriteBuffer(b, KNGetBufferize(b), "z", 1); }},
        {"append past the end", [](databuffer* b) { return KNAppendZero(b, KNGetBufferize(b)); }},
        {"insert past the end", [](databuffer* b) { return KNInsertData(b, 1, "zz", KNGetBufferize(b)); }},
        {"insert zero", [](databuffer* b) { return KNInsertZero(b, 0, KNGetBufferize(b)); }},
        {"zero", [](databuffer* b) { return KNZeroBuffer(b, 1, KNGetBufferize(b)); }},
        {"overflowing offset", [](databuffer* b) { return KNWriteBuffer(b, SIZE_MAX, "z", 2); }},
        {"overflowing zero fill", [](databuffer* b) { return KNZeroBuffer(b, 2, SIZE_MAX - 1); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        for (databuffer* b : {fixed.get(), caller.get(), constant.get()}) {
            const std::string before = Used(b);
            const size_t capacity = KNGetBufferize(b);
            EXPECT_EQ(w.write(b), -1);
            EXPECT_EQ(Used(b), before);
            EXPECT_EQ(KNGetBufferize(b), capacity);
        }
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory), 4), "abcm");
    // A constant buffer takes no write at all, even inside its bytes.
    EXPECT_EQ(KNWriteBuffer(constant.get(), 0, "C", 1), -1);
    EXPECT_EQ(KnAppendCharacter(constant.get(), 'C'), -1);
    EXPECT_EQ(KNBufferCat(constant.get(), fixed.get(), 0, kKNAllBytes), -1);
    EXPECT_EQ(Used(constant.get()), "constant");
}

TEST(DataBuffer, InsertDeleteCopyAndCompare)
{
    Buffer b(KNCreateDymanicBuffer(4));
    ASSERT_EQ(KNAppendData(b.get(), "held", 4), 0);
    ASSERT_EQ(KNInsertData(b.get(), 0, "u", 1), 0);
    ASSERT_EQ(KNInsertZero(b.get(), 2, 2), 0);
    EXPECT_EQ(Used(b.get()), std::string("uh\0\0eld", 7));
    ASSERT_EQ(KnAppendCharacter(b.get(), 0x121), 0);
    EXPECT_EQ(Used(b.get()).back(), '!');

    // Delete at the used size changes nothing; inside, the rest moves down.
    const std::string before = Used(b.get());
    EXPECT_EQ(KNDeleteData(b.get(), KNGetUsedBufSize(b.get()), 5), 0);
    EXPECT_EQ(Used(b.get()), before);
    EXPECT_EQ(KNDeleteData(b.get(), 1, 3), 0);
    EXPECT_EQ(Used(b.get()), "ueld!");
    EXPECT_EQ(KNGetPreviousUsedBufSize(b.get()), 8u);
    EXPECT_EQ(KNDeleteData(b.get(), 3, 100), 0);
    EXPECT_EQ(Used(b.get()), "uel");

    // Copies take at most the used bytes; a buffer may copy onto itself and grow.
    Buffer other(KNCreateFixedBuffer(8));
    EXPECT_EQ(KNBufferCopy(other.get(), 0, b.get(), 1, kKNAllBytes), 0);
    EXPECT_EQ(Used(other.get()), "el");
    EXPECT_EQ(KNBufferCopy(other.get(), 0, b.get(), 3, 1), 0); // at the end: nothing
    EXPECT_EQ(Used(other.get()), "el");
    ASSERT_EQ(KNWriteBuffer(b.get(), 1020, "1234", 4), 0);
    EXPECT_EQ(KNBufferCat(b.get(), b.get(), 1020, 4), 0);
    EXPECT_EQ(KNGetBufferize(b.get()), 2048u);
    EXPECT_EQ(Used(b.get()).substr(1020), "12341234");

    // Comparison of used bytes; two empty buffers are equal.
    Buffer empty1(KNCreateFixedBuffer(1));
    Buffer empty2(KNCreateConstBufferWithData(nullptr, 0));
    EXPECT_EQ(KNBufferCmp(empty1.get(), empty2.get()), 0);
    EXPECT_EQ(KNBufferCmp(empty1.get(), nullptr), -1);
    EXPECT_EQ(KNBufferCmp(b.get(), other.get()), -1);
    Buffer same(KNCreateConstBufferWithData("el", 2));
    EXPECT_EQ(KNBufferCmp(other.get(), same.get()), 0);
    EXPECT_EQ(KNGetUsedBufSize(nullptr), 0u);
    EXPECT_EQ(KNGetData(nullptr, nullptr), nullptr);
}

TEST(DataBuffer, AConstantViewOfAnOwnedBufferTakesNoWrites)
{
    // The storage it had would take writes that reads never see.
    Buffer b(KNCreateFixedBuffer(16));
    ASSERT_EQ(KNAppendData(b.get(), "old", 3), 0);
    const char view[] = "a longer view than the storage had";
    ASSERT_EQ(KNCreateConstBuffer(b.get(), view, sizeof view), 0);
    EXPECT_EQ(KNGetUsedBufSize(b.get()), sizeof view);
    EXPECT_EQ(KNGetData(b.get(), nullptr), reinterpret_cast<const unsigned char*>(view));
    EXPECT_EQ(KNWriteBuffer(b.get(), 0, "x", 1), -1);
    EXPECT_EQ(KNDeleteData(b.get(), 0, 1), 0);
    EXPECT_STREQ(view, "a longer view than the storage had");
}
