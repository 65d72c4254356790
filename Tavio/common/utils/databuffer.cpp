/*
 * Manages byte buffers whose data pointer serves reads and whose storage pointer serves writes.
 * The two are equal in a writable buffer; a constant view has no storage, and that alone makes
 * writes to it fail. Operations that add or overwrite bytes first pass LimitCheck, which grows or
 * refuses before a byte is written and raises the used size. Inserts inside the used bytes also
 * shift the tail through OpenGap. The flags record whether the storage must be freed and whether
 * it may be reallocated.
 */
#include "Tavio/common/utils/databuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kChunk = 1024;
// Set only for storage allocated here; the caller's memory never carries it and so is never freed.
constexpr unsigned kOwned = 1u << 0;
// Set only together with kOwned, because realloc may be given only memory from the same allocator.
constexpr unsigned kGrowable = 1u << 1;

// Storage for n bytes in whole chunks; 0 when that does not fit a size.
size_t Rounded(size_t n)
{
    if (n == 0)
        return kChunk;
    // Without this bound the rounded result could wrap around to a small size.
    if (n > SIZE_MAX - kChunk)
        return 0;
    // Subtracting one first keeps exact multiples as they are: 1024 stays 1024, while 1025 becomes
    // 2048.
    return ((n - 1) / kChunk + 1) * kChunk;
}

} // namespace

struct KNDataBuffer {
    unsigned char* data = nullptr; // where reads start
    // The end of the furthest write, less what was deleted; a write starting beyond it makes the
    // skipped bytes count as used.
    size_t used = 0;
    unsigned char* storage = nullptr; // writable memory, or none
    // Raised only by KNDeleteData, from the used size just before a removal.
    size_t previousUsed = 0;
    size_t capacity = 0;
    unsigned flags = 0;
};

namespace {

// The nothrow form returns null instead of throwing, which the creating functions test for.
databuffer* NewRecord()
{
    return new (std::nothrow) KNDataBuffer;
}

// Room for a write of n bytes at o: grows a growable buffer, fails a fixed
// one, and on success raises the used size to o + n.
bool LimitCheck(databuffer* b, size_t o, size_t n)
{
    // Comparing with SIZE_MAX - n detects an overflow of o + n without computing the sum.
    if (b == nullptr || b->storage == nullptr || o > SIZE_MAX - n)
        return false;
    const size_t end = o + n;
    if (end > b->capacity) {
        if (!(b->flags & kGrowable))
            return false;
        // For example, with capacity 1024, writing 10 bytes at 1020 ends at 1030, so the storage
        // grows to 2048 and the used size becomes 1030.
        const size_t size = Rounded(end);
        if (size == 0)
            return false;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid and still owned by the buffer.
        auto* grown = static_cast<unsigned char*>(std::realloc(b->storage, size));
        if (grown == nullptr)
            return false;
        // The bytes realloc adds are indeterminate, whereas the first block came zeroed from
        // calloc.
        std::memset(grown + b->capacity, 0, size - b->capacity);
        // Pointers obtained earlier from KNGetBuffer or KNGetData are no longer valid once the
        // block has been reallocated.
        b->storage = b->data = grown;
        b->capacity = size;
    }
    // An overwrite inside the used bytes must not shrink the used size, hence the maximum.
    b->used = std::max(b->used, end);
    return true;
}

// Opens a gap of n bytes at o inside the used bytes (the rest moves up).
bool OpenGap(databuffer* b, size_t o, size_t n)
{
    // Measured before LimitCheck raises the used size, and o must not exceed that size or the
    // subtraction wraps. With 10 bytes used, a gap of 3 at 4 moves 6 bytes from 4 to 7 and leaves
    // 13 used.
    const size_t tail = b->used - o;
    if (!LimitCheck(b, b->used, n))
        return false;
    std::memmove(b->storage + o + n, b->storage + o, tail);
    return true;
}

} // namespace

databuffer* KNCreateFixedBuffer(size_t size)
{
    const size_t capacity = Rounded(size);
    if (capacity == 0)
        return nullptr;
    databuffer* b = NewRecord();
    if (b == nullptr)
        return nullptr;
    b->storage = static_cast<unsigned char*>(std::calloc(capacity, 1));
    if (b->storage == nullptr) {
        delete b;
        return nullptr;
    }
    b->data = b->storage;
    b->capacity = capacity;
    b->flags = kOwned;
    return b;
}

databuffer* KNCreateDymanicBuffer(size_t initialSize)
{
    databuffer* b = NewRecord();
    if (b == nullptr)
        return nullptr;
    b->flags = kOwned | kGrowable;
    const size_t capacity = Rounded(initialSize);
    if (capacity != 0)
        b->storage = static_cast<unsigned char*>(std::calloc(capacity, 1));
    if (b->storage != nullptr) {
        b->data = b->storage;
        b->capacity = capacity;
    }
    return b;
}

databuffer* KNCreateFixedBufferWithData(void* memory, size_t capacity)
{
    databuffer* b = NewRecord();
    if (b == nullptr)
        return nullptr;
    b->data = b->storage = static_cast<unsigned char*>(memory);
    b->capacity = memory != nullptr ? capacity : 0;
    return b;
}

databuffer* KNCreateConstBufferWithData(const void* bytes, size_t size)
{
    databuffer* b = NewRecord();
    if (b == nullptr)
        return nullptr;
    KNCreateConstBuffer(b, bytes, size);
    return b;
}

int KNCreateConstBuffer(databuffer* buffer, const void* bytes, size_t size)
{
    if (buffer == nullptr)
        return -1;
    // Storage left behind would take writes that reads never see, and a
    // capacity that no longer matched it.
    if (buffer->flags & kOwned)
        std::free(buffer->storage);
    buffer->storage = nullptr;
    buffer->flags = 0;
    // The cast only fits the field's type: the functions here write through storage, which is now
    // null.
    buffer->data = static_cast<unsigned char*>(const_cast<void*>(bytes));
    buffer->used = buffer->capacity = bytes != nullptr ? size : 0;
    return 0;
}

void KNBufferFree(databuffer** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
        return;
    databuffer* b = *buffer;
    *buffer = nullptr;
    if (b->flags & kOwned)
        std::free(b->storage);
    delete b;
}

int KNWriteBuffer(databuffer* buffer, size_t offset, const void* source, size_t length)
{
    // A length of zero still passes LimitCheck, so a zero-length write at 100 raises a used size
    // of 40 to 100.
    if ((source == nullptr && length > 0) || !LimitCheck(buffer, offset, length))
        return -1;
    if (length > 0)
        std::memmove(buffer->storage + offset, source, length);
    return 0;
}

int KNAppendData(databuffer* buffer, const void* source, size_t length)
{
    return buffer == nullptr ? -1 : KNWriteBuffer(buffer, buffer->used, source, length);
}

int KnAppendCharacter(databuffer* buffer, int character)
{
    const unsigned char byte = static_cast<unsigned char>(character & 0xff);
    return KNAppendData(buffer, &byte, 1);
}

int KNInsertData(databuffer* buffer, size_t offset, const void* source, size_t length)
{
    if (buffer == nullptr || (source == nullptr && length > 0))
        return -1;
    // At or past the end there is no tail to move, so an insert is a plain write.
    if (offset >= buffer->used)
        return KNWriteBuffer(buffer, offset, source, length);
    if (!OpenGap(buffer, offset, length))
        return -1;
    if (length > 0)
        std::memcpy(buffer->storage + offset, source, length);
    return 0;
}

int KNBufferCopy(databuffer* destination, size_t destinationOffset, const databuffer* source,
                 size_t sourceOffset, size_t length)
{
    if (destination == nullptr || source == nullptr)
        return -1;
    if (sourceOffset >= source->used)
        return 0;
    // With 100 bytes used, asking for 50 from offset 90 copies 10. The count is fixed before
    // LimitCheck, which may raise the source's used size when both are one buffer.
    const size_t count = std::min(length, source->used - sourceOffset);
    if (!LimitCheck(destination, destinationOffset, count))
        return -1;
    // Read the source only now: growing the destination may have moved it.
    std::memmove(destination->storage + destinationOffset, source->data + sourceOffset, count);
    return 0;
}

int KNBufferCat(databuffer* destination, const databuffer* source, size_t sourceOffset, size_t length)
{
    if (destination == nullptr)
        return -1;
    return KNBufferCopy(destination, destination->used, source, sourceOffset, length);
}

int KNDeleteData(databuffer* buffer, size_t offset, size_t length)
{
    if (buffer == nullptr)
        return -1;
    if (offset >= buffer->used || buffer->storage == nullptr)
        return 0;
    // With 10 bytes used, deleting 3 at offset 4 moves the last 3 bytes from 7 to 4 and leaves 7
    // used.
    const size_t removed = std::min(length, buffer->used - offset);
    std::memmove(buffer->storage + offset, buffer->storage + offset + removed,
                 buffer->used - offset - removed);
    buffer->previousUsed = std::max(buffer->previousUsed, buffer->used);
    buffer->used -= removed;
    return 0;
}

int KNZeroBuffer(databuffer* buffer, size_t offset, size_t length)
{
    if (!LimitCheck(buffer, offset, length))
        return -1;
    std::memset(buffer->storage + offset, 0, length);
    return 0;
}

int KNAppendZero(databuffer* buffer, size_t length)
{
    return buffer == nullptr ? -1 : KNZeroBuffer(buffer, buffer->used, length);
}

int KNInsertZero(databuffer* buffer, size_t offset, size_t length)
{
    if (buffer == nullptr)
        return -1;
    if (offset >= buffer->used)
        return KNZeroBuffer(buffer, offset, length);
    if (!OpenGap(buffer, offset, length))
        return -1;
    std::memset(buffer->storage + offset, 0, length);
    return 0;
}

size_t KNGetBufferize(const databuffer* buffer)
{
    return buffer != nullptr ? buffer->capacity : 0;
}

unsigned char* KNGetBuffer(const databuffer* buffer, size_t offset)
{
    // The bound is the capacity, not the used size. An offset equal to the capacity yields a
    // pointer just past the end, which must not be dereferenced.
    if (buffer == nullptr || buffer->data == nullptr || offset > buffer->capacity)
        return nullptr;
    return buffer->data + offset;
}

unsigned char* KNGetData(const databuffer* buffer, size_t* size)
{
    // Here *size is left untouched, so a caller can't rely on it after a null result.
    if (buffer == nullptr)
        return nullptr;
    if (size != nullptr)
        *size = buffer->used;
    return buffer->data;
}

size_t KNGetUsedBufSize(const databuffer* buffer)
{
    return buffer != nullptr ? buffer->used : 0;
}

size_t KNGetPreviousUsedBufSize(const databuffer* buffer)
{
    return buffer != nullptr ? buffer->previousUsed : 0;
}

int KNBufferCmp(const databuffer* a, const databuffer* b)
{
    // This -1 looks the same as a negative memcmp result, so only zero against non-zero tells
    // whether the contents match.
    if (a == nullptr || b == nullptr || a->used != b->used)
        return -1;
    if (a->used == 0)
        return 0;
    return std::memcmp(a->data, b->data, a->used);
}
