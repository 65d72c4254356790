// Byte buffers of plain functions: fixed buffers (owned storage of a set
// capacity, or the caller's memory), growing buffers (storage in whole
// multiples of 1024 bytes, reallocated as writes need) and constant buffers
// (the caller's bytes, read-only). Offsets are byte positions from the start.
// Results are 0 or -1 unless stated; a failed operation leaves the buffer as
// it was. No locking: one owner uses a buffer at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct KNDataBuffer;
using databuffer = KNDataBuffer;

// A length that means "everything there is" (KNBufferCopy).
constexpr size_t kKNAllBytes = SIZE_MAX;

// Owned storage for size bytes (rounded up); not growable. Null when the
// allocation fails.
databuffer* KNCreateFixedBuffer(size_t size);
// Growable, with owned storage for the initial size; when that storage can't
// be had the record has none and every write fails. Null without a record.
databuffer* KNCreateDymanicBuffer(size_t initialSize);
// Over the caller's memory (capacity bytes, used size 0): neither owned nor
// growable.
databuffer* KNCreateFixedBufferWithData(void* memory, size_t capacity);
// Read-only over the caller's bytes: used size and capacity are size.
databuffer* KNCreateConstBufferWithData(const void* bytes, size_t size);
// Makes buffer a read-only view of bytes: data, used size and capacity
// follow them; its own storage (freed when owned) is given up, so every
// later write fails.
int KNCreateConstBuffer(databuffer* buffer, const void* bytes, size_t size);
// Clears *buffer, frees owned storage, then the record.
void KNBufferFree(databuffer** buffer);

int KNWriteBuffer(databuffer* buffer, size_t offset, const void* source, size_t length);
int KNAppendData(databuffer* buffer, const void* source, size_t length);
int KnAppendCharacter(databuffer* buffer, int character);
// Inside the used bytes the rest moves up by length first.
int KNInsertData(databuffer* buffer, size_t offset, const void* source, size_t length);
// At most the source's used bytes after sourceOffset (kKNAllBytes: all of
// them); nothing when sourceOffset is at or past its end. The two may be one
// buffer, the ranges may overlap.
int KNBufferCopy(databuffer* destination, size_t destinationOffset, const databuffer* source,
                 size_t sourceOffset, size_t length);
int KNBufferCat(databuffer* destination, const databuffer* source, size_t sourceOffset, size_t length);
// Removes length bytes at offset (or all from offset when fewer remain);
// nothing at or past the used size or without storage.
int KNDeleteData(databuffer* buffer, size_t offset, size_t length);
int KNZeroBuffer(databuffer* buffer, size_t offset, size_t length);
int KNAppendZero(databuffer* buffer, size_t length);
// Inside the used bytes: a zero-filled gap of length bytes at offset.
int KNInsertZero(databuffer* buffer, size_t offset, size_t length);

size_t KNGetBufferize(const databuffer* buffer);
// The data byte at offset; null for no buffer or an offset past the capacity.
unsigned char* KNGetBuffer(const databuffer* buffer, size_t offset);
// The data, and the used size into *size when given; null for no buffer.
unsigned char* KNGetData(const databuffer* buffer, size_t* size);
size_t KNGetUsedBufSize(const databuffer* buffer);
// The used size before the last shrink, when larger than any kept before.
size_t KNGetPreviousUsedBufSize(const databuffer* buffer);
// -1 when either is missing or the used sizes differ, else the byte
// comparison of the used bytes (0 when equal).
int KNBufferCmp(const databuffer* a, const databuffer* b);
