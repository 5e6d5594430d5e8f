#pragma once
// Segments held as bytes: a list of parts that is only read once it is
// built (the parts as loaded, beside the processed ones) need not keep its
// segments as objects of 96 or 120 bytes each. PackedSegments packs one or
// more segment lists, as one stream, into a few bytes a segment and makes
// them again, one list at a time, equal to the originals in every field and
// to the bit (kind, line, end, start, bounds, feed, an arc's centre and
// normal, a torch state, an M code, a dwell time; NaN and -0.0 included).
// Comments are not copied: the packed lists share them with the originals
// and with every segment unpacked from them.
//
// What follows from the previous segment is left out: a start at the
// previous end (the first segment's at its own end), an end x-y, z, a, b, c
// or feed unchanged, a line one past the previous one, a box that
// UpdateBounds makes again, an arc's normal along +z or -z, an arc centre at
// its start's height or at the previous arc's. An arc's box is kept as a few
// bits from its ends and its circle. Anything else is stored as its bits.
//
// Thread rule: a packed list is plain data; unpacking only reads it, so any
// number of threads may unpack one packed list at a time (the count of the
// comments' sharers is atomic). Packing and assignment need the list alone.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "parts/Profile.h"

class PartProfile;

class PackedSegments {
 public:
  PackedSegments() noexcept = default;
  // Packs the lists, in this order, as one stream.
  explicit PackedSegments(std::initializer_list<const Profile::SegmentList*> lists);
  PackedSegments(const PackedSegments& other);
  PackedSegments(PackedSegments&& other) noexcept : block(other.block) { other.block = nullptr; }
  PackedSegments& operator=(const PackedSegments& other);
  PackedSegments& operator=(PackedSegments&& other) noexcept;
  ~PackedSegments() { Free(); }

  // Replaces the contents of each list by segments equal to those packed in
  // its place; lists must name as many lists as were packed
  // (std::invalid_argument otherwise, the lists untouched). A segment that a
  // list alone holds, of the kind wanted at its place, is written over rather
  // than freed and made again: unpacking node after node into the same lists
  // allocates nothing once they are long enough.
  void Unpack(std::initializer_list<Profile::SegmentList*> lists) const;

  // Nothing packed, not even an empty list.
  bool empty() const { return block == nullptr; }
  // How many lists and segments were packed, and how many segments each
  // list holds, read without unpacking any (a few bytes at the front).
  std::size_t ListCount() const;
  std::size_t SegmentCount() const;
  std::vector<std::size_t> ListSizes() const;
  // Of the list at that place; std::out_of_range beyond the last.
  std::size_t ListSize(std::size_t list) const;
  // The heap bytes held: the stream, the comments' handles and the header.
  std::size_t HeapBytes() const;

 private:
  struct Header {
    uint32_t streamBytes;
    uint32_t commentCount;
  };
  void Free() noexcept;
  const Header* Head() const { return reinterpret_cast<const Header*>(block); }
  const SegmentComments* Comments() const { return reinterpret_cast<const SegmentComments*>(block + sizeof(Header)); }
  // Where the stream starts in block, once the header is stored.
  std::size_t StreamOffset() const { return sizeof(Header) + Head()->commentCount * sizeof(SegmentComments); }
  const uint8_t* Stream() const { return reinterpret_cast<const uint8_t*>(block + StreamOffset()); }

  // One allocation: the header, the comments' handles, then the stream.
  // Null when nothing is packed. A packed part pays a pointer.
  std::byte* block = nullptr;
};

// A part's lead-in, contour and lead-out, packed as one stream (the lead-in
// ends where the contour starts, the contour where the lead-out starts).
PackedSegments PackPartSegments(const PartProfile& part);
// The part's lead-in, contour and lead-out become the unpacked ones; the
// part's id, flags, bounds, name and type are left alone.
void UnpackPartSegments(const PackedSegments& packed, PartProfile& part);
