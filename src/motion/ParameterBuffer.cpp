/*
 * Packs records into a fixed byte area and unpacks them through one cursor and one count: Add
 * raises both, Next moves the cursor on and lowers the count, so a Rewind must come between
 * writing and reading.
 */
#include "motion/ParameterBuffer.h"

#include <cstring>

#include "protocol/WireBytes.h"

using namespace parameter_record;

ParameterBuffer::ParameterBuffer(size_t capacity) : area(capacity) {}

void ParameterBuffer::Clear() {
    cursor = 0;
    count = 0;
}

void ParameterBuffer::Rewind() { cursor = 0; }

bool ParameterBuffer::Add(uint32_t id, const void* value, size_t length) {
    // With 250 of 256 bytes written, a 2-byte value still fits and a 3-byte one does not.
    if (length > kMaxValue || area.size() - count < length + kHeaderSize) {
        return false;
    }
    wire::StoreU32(area.data() + cursor, Header(id, length));
    // An empty value may come with a null pointer, which memcpy must not get even for zero bytes.
    if (length > 0) {
        std::memcpy(area.data() + cursor + kHeaderSize, value, length);
    }
    cursor += kHeaderSize + length;
    count += kHeaderSize + length;
    return true;
}

bool ParameterBuffer::Next(uint32_t* id, void* value, size_t* length) {
    // A count larger than the area (a caller's mistake) reads only the area.
    const size_t unread = std::min(count, area.size() - cursor);
    if (unread < kHeaderSize || *length < kHeaderSize) {
        return false;
    }
    const uint32_t header = wire::LoadU32(area.data() + cursor);
    const size_t valueLength = LengthOf(header);
    // At least 4 bytes are unread here, so the subtraction cannot wrap; 10 unread bytes admit a
    // value of at most 6.
    if (*length < valueLength || unread - kHeaderSize < valueLength) {
        return false;
    }
    if (valueLength > 0) {
        std::memcpy(value, area.data() + cursor + kHeaderSize, valueLength);
    }
    *id = IdOf(header);
    *length = valueLength;
    cursor += kHeaderSize + valueLength;
    count -= kHeaderSize + valueLength;
    return true;
}
