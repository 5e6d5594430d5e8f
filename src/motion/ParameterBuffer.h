#pragma once
// Parameter records: how machine parameters travel to and from the board. A
// record is a little-endian u32 header (bits 0-23 the parameter id, bits
// 24-31 the value length, 0 to 255) followed by the value bytes; records lie
// end to end without padding. A ParameterBuffer is the byte area in which a
// list of records is written (Clear, Add) and read back (Rewind, Next).
//
// Thread rule: no lock; one user at a time. The area is owned by the buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parameter_record {
inline constexpr size_t kHeaderSize = 4;
inline constexpr uint32_t kIdMask = 0xFFFFFFu;
inline constexpr size_t kMaxValue = 255;

inline uint32_t Header(uint32_t id, size_t length) {
    return (id & kIdMask) | (static_cast<uint32_t>(length) << 24);
}
inline uint32_t IdOf(uint32_t header) { return header & kIdMask; }
inline size_t LengthOf(uint32_t header) { return header >> 24; }
}  // namespace parameter_record

class ParameterBuffer {
public:
    // The size both users keep: one record's value is then at most 252 bytes.
    static constexpr size_t kDefaultCapacity = 256;

    // An area of capacity bytes, ready for writing.
    explicit ParameterBuffer(size_t capacity = kDefaultCapacity);

    // Ready for writing: cursor at the start, count 0.
    void Clear();
    // Ready for reading the count bytes written (or put there by a reply).
    void Rewind();

    // Appends one record; false, writing nothing, when it does not fit (or
    // the length does not fit the header's 8 bits). Ids lose bits above bit
    // 23.
    [[nodiscard]] bool Add(uint32_t id, const void* value, size_t length);
    // Reads the record at the cursor into value, whose size is *length; on
    // success *id and *length are the record's. False, consuming nothing, at
    // the end of the list, when the caller's buffer is below 4 bytes or the
    // record's value, or when the record runs past the unread bytes.
    [[nodiscard]] bool Next(uint32_t* id, void* value, size_t* length);

    uint8_t* Area() { return area.data(); }
    const uint8_t* Area() const { return area.data(); }
    size_t Capacity() const { return area.size(); }
    // While writing: the bytes written. While reading: the bytes not yet read.
    size_t Count() const { return count; }

private:
    std::vector<uint8_t> area;
    size_t cursor = 0;  // offset of the next record; cursor + count <= capacity while reading
    size_t count = 0;
};
