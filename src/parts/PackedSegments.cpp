#include "parts/PackedSegments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "parts/PartProfile.h"

// ---------------------------------------------------------------- format
//
// The stream starts with the count of lists, then the count of segments of
// each list (varints), so that a list's size is known without unpacking;
// the segments of all lists follow, one after the other. Per segment: a
// head byte, a second flag byte when the head says so, then the fields that
// are not predicted, in the order of the flags below.
//
//   head bits 0-2  the kind (SegmentKind), 7 for an arc about -z
//        bits 3-4  the line: previous + 1, the previous one, a delta
//                  (zigzag varint), or -1
//        bit 5     end x-y as the previous end's (else two floats)
//        bit 6     feed stored (it differs from the previous segment's)
//        bit 7     the flag byte follows
//   flag bit 0     start stored (six floats)
//        bit 1     end z stored (it differs from the previous end's)
//        bit 2     end a, b, c stored (one of them differs)
//        bit 3     bounds stored (four floats; they differ from UpdateBounds');
//                  never for an arc, whose box follows its centre instead
//        bit 4     comments: index into the block's handles (varint)
//        bit 5     arc normal stored (three floats; not along +z or -z)
//        bit 6     arc centre z stored (it differs from the start's z)
//        bit 7     arc centre x-y as the previous arc's (else two floats)
//
// Then by kind: an arc's centre x and y, its box; a torch state or an M
// code (zigzag varint), a dwell's seconds (float). Floats are their four
// bytes. The previous segment of the first one has its end at zero, feed 0
// and line -1; the first segment's start is predicted at its own end; the
// previous arc of the first one has its centre at zero.
//
// An arc's box is not asked of UpdateBounds, whose walk along the arc would
// cost more than the rest of the segment both ways. It is a byte of four
// two-bit codes, min x, min y, max x, max y from bit 0, each then followed by
// what it needs: the start's coordinate (0), the end's (1), a zigzag varint
// of the bits of the value less those of the centre's coordinate minus
// (min) or plus (max) the radius (2), or the float (3). The walk meets the
// start, the end, and the circle's extremes within a few steps of rounding,
// so most of an arc's box costs a byte or two.

namespace {

constexpr uint8_t kKindBits = 0x07;
constexpr uint8_t kClockwiseArc = 7;  // an arc whose normal is (0, 0, -1)
constexpr int kLineShift = 3;
constexpr uint8_t kLineBits = 0x03 << kLineShift;
enum LineMode : uint8_t { LineNext = 0, LineSame = 1, LineDelta = 2, LineNone = 3 };
constexpr uint8_t kEndXYSame = 1 << 5;
constexpr uint8_t kFeed = 1 << 6;
constexpr uint8_t kMore = 1 << 7;

constexpr uint8_t kStart = 1 << 0;
constexpr uint8_t kEndZ = 1 << 1;
constexpr uint8_t kEndABC = 1 << 2;
constexpr uint8_t kBounds = 1 << 3;
constexpr uint8_t kComments = 1 << 4;
constexpr uint8_t kNormal = 1 << 5;
constexpr uint8_t kCentreZ = 1 << 6;
constexpr uint8_t kSameCentre = 1 << 7;

enum BoxCode : uint8_t { BoxAtStart = 0, BoxAtEnd = 1, BoxNearExtreme = 2, BoxStored = 3 };
// A box side's delta under this takes three varint bytes at most, less than
// its float; a larger one is stored as the float.
constexpr uint32_t kBoxDeltaLimit = 1u << 21;

static_assert(kSegmentKindCount == 7, "the head byte's kind field holds 0 to 6 and the clockwise arc as 7");

// The longest a segment can be in the stream: head and flag bytes, a line
// delta, end, feed, start, an arc's centre and normal and box, bounds, a
// comments index. The packer makes room for this much before each segment
// and then writes without a check; the unpacker reads without one while
// this much is left.
constexpr std::size_t kMaxVarint32 = 5;  // a zigzag int32 or a uint32; no varint is wider
constexpr std::size_t kMaxSegmentBytes =
    2 + kMaxVarint32 + 6 * 4 + 4 + 6 * 4 + 6 * 4 + (1 + 4 * kMaxVarint32) + 4 * 4 + kMaxVarint32;

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Equal to the bit: NaN equals the same NaN, -0.0 differs from 0.0.
template <class T>
bool SameBits(const T& a, const T& b) {
  static_assert(sizeof(T) % sizeof(float) == 0, "only floats, no padding");
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameXY(const Position& a, const Position& b) {
  uint64_t p;
  uint64_t q;
  std::memcpy(&p, &a.x, sizeof p);
  std::memcpy(&q, &b.x, sizeof q);
  return p == q;
}

bool SameABC(const Position& a, const Position& b) {
  return Bits(a.a) == Bits(b.a) && Bits(a.b) == Bits(b.b) && Bits(a.c) == Bits(b.c);
}

bool IsUnitZ(const Vector3& normal, float z) {
  return Bits(normal.x) == 0 && Bits(normal.y) == 0 && Bits(normal.z) == Bits(z);
}

uint64_t ZigZag(int64_t value) { return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63); }
int64_t UnZigZag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

// Writes through a pointer into room made beforehand (Scratch::Room).
uint8_t* PutVarint(uint8_t* at, uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<uint8_t>(value);
  return at;
}

template <std::size_t N>
uint8_t* PutFloats(uint8_t* at, const float (&values)[N]) {
  std::memcpy(at, values, sizeof values);
  return at + sizeof values;
}

uint8_t* PutFloat(uint8_t* at, float value) {
  std::memcpy(at, &value, sizeof value);
  return at + sizeof value;
}

// The stream as it is packed: a few kilobytes in place (a part's segments
// fit), the heap only for a longer list. Copied once packed, to the block.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Where the stream begins, as long as no room is made.
  uint8_t* Begin() { return begin; }
  // at, or where the bytes before at moved to, with room for n more.
  uint8_t* Room(uint8_t* at, std::size_t n) {
    if (static_cast<std::size_t>(limit - at) >= n) return at;
    return Grow(at, n);
  }

 private:
  uint8_t* Grow(uint8_t* at, std::size_t n) {
    const auto used = static_cast<std::size_t>(at - begin);
    const std::size_t capacity = std::max(2 * static_cast<std::size_t>(limit - begin), used + n);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    std::memcpy(grown.get(), begin, used);
    heap = std::move(grown);
    begin = heap.get();
    limit = begin + capacity;
    return begin + used;
  }

  static constexpr std::size_t kInPlace = 4096;
  uint8_t inPlace[kInPlace];
  std::unique_ptr<uint8_t[]> heap;
  uint8_t* begin = inPlace;
  uint8_t* limit = inPlace + kInPlace;
};

// The comments met while packing, in the order of their indices: a few in
// place, the rest on the heap.
class CommentRefs {
 public:
  std::size_t size() const { return count; }
  void push_back(const SegmentComments* comments) {
    if (count < kInPlace) {
      inPlace[count] = comments;
    } else {
      more.push_back(comments);
    }
    ++count;
  }
  const SegmentComments& operator[](std::size_t i) const { return i < kInPlace ? *inPlace[i] : *more[i - kInPlace]; }

 private:
  static constexpr std::size_t kInPlace = 16;
  const SegmentComments* inPlace[kInPlace];
  std::vector<const SegmentComments*> more;
  std::size_t count = 0;
};

// Reads the stream. Checked, it refuses to read past the end; unchecked, it
// is used only where the end is at least kMaxSegmentBytes away, which no
// segment can read past: every field, varints included, is bounded.
template <bool kChecked>
class StreamReader {
 public:
  StreamReader(const uint8_t* at, const uint8_t* end) : at(at), end(end) {}
  uint8_t Byte() {
    Need(1);
    return *at++;
  }
  // Never more than kMaxVarint32 bytes: no field is wider.
  uint64_t Varint() {
    uint64_t value = 0;
    for (std::size_t i = 0; i < kMaxVarint32; ++i) {
      const uint8_t byte = Byte();
      value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
      if ((byte & 0x80) == 0) return value;
    }
    throw std::logic_error("packed segments: varint too long");
  }
  float Float() {
    Need(4);
    float value;
    std::memcpy(&value, at, sizeof value);
    at += 4;
    return value;
  }
  // n floats into out, which holds them side by side.
  void Floats(float* out, std::size_t n) {
    Need(4 * n);
    std::memcpy(out, at, 4 * n);
    at += 4 * n;
  }
  bool AtEnd() const { return at == end; }
  std::size_t Left() const { return static_cast<std::size_t>(end - at); }
  const uint8_t* At() const { return at; }
  const uint8_t* End() const { return end; }

 private:
  void Need(std::size_t n) const {
    if constexpr (kChecked) {
      if (static_cast<std::size_t>(end - at) < n) [[unlikely]] {
        throw std::logic_error("packed segments: stream ends early");
      }
    }
  }
  const uint8_t* at;
  const uint8_t* end;
};

using Reader = StreamReader<true>;

// What a segment is predicted from: the one before it in the stream (and
// the last arc before it).
struct Previous {
  Position end;
  float feed = 0;
  int32_t line = -1;
  bool any = false;
  Point arcCentre;
};

// Where an arc's box would touch its circle, in x and y: the centre less
// (min) and plus (max) the radius. Only a prediction: the box's own bits
// are stored against it, so it need only be made the same way both ways.
Rect CircleBox(const Position& start, const Vector3& centre) {
  const double dx = static_cast<double>(start.x) - centre.x;
  const double dy = static_cast<double>(start.y) - centre.y;
  const double radius = std::sqrt(dx * dx + dy * dy);
  return Rect(Point(static_cast<float>(centre.x - radius), static_cast<float>(centre.y - radius)),
              Point(static_cast<float>(centre.x + radius), static_cast<float>(centre.y + radius)));
}

// An arc's box after its code byte (see the format).
uint8_t* PutArcBox(uint8_t* out, const PSegmentArcMove& arc) {
  const Rect circle = CircleBox(arc.start, arc.centre);
  const float values[4] = {arc.bounds.min.x, arc.bounds.min.y, arc.bounds.max.x, arc.bounds.max.y};
  const float starts[4] = {arc.start.x, arc.start.y, arc.start.x, arc.start.y};
  const float ends[4] = {arc.end.x, arc.end.y, arc.end.x, arc.end.y};
  const float extremes[4] = {circle.min.x, circle.min.y, circle.max.x, circle.max.y};
  uint8_t& codes = *out++;
  codes = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t bits = Bits(values[i]);
    BoxCode code = BoxStored;
    if (bits == Bits(starts[i])) {
      code = BoxAtStart;
    } else if (bits == Bits(ends[i])) {
      code = BoxAtEnd;
    } else {
      const uint64_t delta = ZigZag(static_cast<int32_t>(bits - Bits(extremes[i])));
      if (delta < kBoxDeltaLimit) {
        code = BoxNearExtreme;
        out = PutVarint(out, delta);
      } else {
        out = PutFloat(out, values[i]);
      }
    }
    codes = static_cast<uint8_t>(codes | code << (2 * i));
  }
  return out;
}

// Every class but the arc keeps the box of ProfileSegment::UpdateBounds, that
// of its start and end: the packer stores such a box only where it differs
// from that one, and the unpacker makes it again with the same function.
// A class that came to make its box otherwise would have to be packed as
// the arc is.
template <class Segment>
constexpr bool kBoxOfEnds = std::is_same_v<decltype(&Segment::UpdateBounds), void (ProfileSegment::*)()>;
static_assert(kBoxOfEnds<PSegmentRapidMove> && kBoxOfEnds<PSegmentLinearMove> && kBoxOfEnds<PSegmentLinearProbe> &&
                  kBoxOfEnds<PSegmentSpindle> && kBoxOfEnds<PSegmentMCode> && kBoxOfEnds<PSegmentDelay>,
              "a segment class with a box of its own is packed as the arc is");

// Asks ProfileSegment::UpdateBounds, without changing the segment packed.
class BoxOfEnds {
 public:
  Rect Of(const ProfileSegment& s) {
    standIn.start = s.start;
    standIn.end = s.end;
    standIn.ProfileSegment::UpdateBounds();
    return standIn.bounds;
  }

 private:
  PSegmentLinearMove standIn;
};

// Writes s at out, which has room for kMaxSegmentBytes; returns the end.
uint8_t* PackSegment(const ProfileSegment& s, Previous& previous, BoxOfEnds& boxOfEnds, CommentRefs& comments,
                     uint8_t* out) {
  uint8_t head = 0;
  uint8_t flags = 0;
  const auto kindValue = static_cast<int16_t>(s.kind);
  if (kindValue < 0 || kindValue >= kSegmentKindCount) throw std::logic_error("packed segments: unknown segment kind");
  head = static_cast<uint8_t>(kindValue);
  const PSegmentArcMove* arc = s.kind == SegmentKind::ArcMove ? static_cast<const PSegmentArcMove*>(&s) : nullptr;
  if (arc != nullptr) {
    if (IsUnitZ(arc->normal, -1.0f)) {
      head = kClockwiseArc;
    } else if (!IsUnitZ(arc->normal, 1.0f)) {
      flags |= kNormal;
    }
    if (Bits(arc->centre.z) != Bits(s.start.z)) flags |= kCentreZ;
    if (Bits(arc->centre.x) == Bits(previous.arcCentre.x) && Bits(arc->centre.y) == Bits(previous.arcCentre.y)) {
      flags |= kSameCentre;
    }
  }

  const int64_t lineDelta = static_cast<int64_t>(s.line) - previous.line;
  LineMode line = LineDelta;
  if (lineDelta == 1) {
    line = LineNext;
  } else if (lineDelta == 0) {
    line = LineSame;
  } else if (s.line == -1) {
    line = LineNone;
  }
  head |= static_cast<uint8_t>(line << kLineShift);

  const bool endXYSame = SameXY(s.end, previous.end);
  if (endXYSame) head |= kEndXYSame;
  if (Bits(s.end.z) != Bits(previous.end.z)) flags |= kEndZ;
  if (!SameABC(s.end, previous.end)) flags |= kEndABC;
  if (Bits(s.feed) != Bits(previous.feed)) head |= kFeed;
  if (!SameBits(s.start, previous.any ? previous.end : s.end)) flags |= kStart;
  if (arc == nullptr && !SameBits(s.bounds, boxOfEnds.Of(s))) flags |= kBounds;
  if (!s.comments.empty()) flags |= kComments;
  if (flags != 0) head |= kMore;

  *out++ = head;
  if (flags != 0) *out++ = flags;
  if (line == LineDelta) out = PutVarint(out, ZigZag(lineDelta));
  if (!endXYSame) out = PutFloats(out, {s.end.x, s.end.y});
  if ((flags & kEndZ) != 0) out = PutFloat(out, s.end.z);
  if ((flags & kEndABC) != 0) out = PutFloats(out, {s.end.a, s.end.b, s.end.c});
  if ((head & kFeed) != 0) out = PutFloat(out, s.feed);
  if ((flags & kStart) != 0) {
    std::memcpy(out, &s.start, sizeof s.start);
    out += sizeof s.start;
  }
  switch (s.kind) {
    case SegmentKind::ArcMove:
      if ((flags & kSameCentre) == 0) out = PutFloats(out, {arc->centre.x, arc->centre.y});
      if ((flags & kCentreZ) != 0) out = PutFloat(out, arc->centre.z);
      if ((flags & kNormal) != 0) out = PutFloats(out, {arc->normal.x, arc->normal.y, arc->normal.z});
      out = PutArcBox(out, *arc);
      previous.arcCentre = Point(arc->centre.x, arc->centre.y);
      break;
    case SegmentKind::Spindle:
      out = PutVarint(out, ZigZag(static_cast<const PSegmentSpindle&>(s).state));
      break;
    case SegmentKind::MCode:
      out = PutVarint(out, ZigZag(static_cast<const PSegmentMCode&>(s).code));
      break;
    case SegmentKind::Delay:
      out = PutFloat(out, static_cast<const PSegmentDelay&>(s).seconds);
      break;
    default:
      break;
  }
  if ((flags & kBounds) != 0) out = PutFloats(out, {s.bounds.min.x, s.bounds.min.y, s.bounds.max.x, s.bounds.max.y});
  if ((flags & kComments) != 0) {
    out = PutVarint(out, comments.size());
    comments.push_back(&s.comments);
  }

  previous.end = s.end;
  previous.feed = s.feed;
  previous.line = s.line;
  previous.any = true;
  return out;
}

SegmentPtr MakeSegment(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::RapidMove: return std::make_unique<PSegmentRapidMove>();
    case SegmentKind::LinearMove: return std::make_unique<PSegmentLinearMove>();
    case SegmentKind::LinearProbe: return std::make_unique<PSegmentLinearProbe>();
    case SegmentKind::ArcMove: return std::make_unique<PSegmentArcMove>();
    case SegmentKind::Spindle: return std::make_unique<PSegmentSpindle>();
    case SegmentKind::MCode: return std::make_unique<PSegmentMCode>();
    case SegmentKind::Delay: return std::make_unique<PSegmentDelay>();
  }
  throw std::logic_error("packed segments: unknown segment kind");
}

// The segment at list[i], of that kind: the one there when it is so (the
// readers unpack node after node into the same lists), else a new one in its
// place or at the back. Every field of it is then written.
ProfileSegment& SegmentAt(Profile::SegmentList& list, std::size_t i, SegmentKind kind) {
  if (i < list.size()) {
    SegmentPtr& held = list[i];
    if (held == nullptr || held->kind != kind) held = MakeSegment(kind);
    return *held;
  }
  return *list.emplace_back(MakeSegment(kind));
}

// An arc's box as PutArcBox wrote it; the start, end and centre are read.
template <class In>
void ReadArcBox(In& in, PSegmentArcMove& arc) {
  const uint8_t codes = in.Byte();
  const Rect circle = CircleBox(arc.start, arc.centre);
  const float starts[4] = {arc.start.x, arc.start.y, arc.start.x, arc.start.y};
  const float ends[4] = {arc.end.x, arc.end.y, arc.end.x, arc.end.y};
  const float extremes[4] = {circle.min.x, circle.min.y, circle.max.x, circle.max.y};
  float values[4];
  for (int i = 0; i < 4; ++i) {
    switch (static_cast<BoxCode>((codes >> (2 * i)) & 3)) {
      case BoxAtStart: values[i] = starts[i]; break;
      case BoxAtEnd: values[i] = ends[i]; break;
      case BoxNearExtreme: {
        const auto bits = static_cast<uint32_t>(Bits(extremes[i]) + static_cast<uint32_t>(UnZigZag(in.Varint())));
        std::memcpy(&values[i], &bits, sizeof bits);
        break;
      }
      case BoxStored: values[i] = in.Float(); break;
    }
  }
  arc.bounds = Rect(Point(values[0], values[1]), Point(values[2], values[3]));
}

template <class In>
int32_t ReadInt32(In& in) { return static_cast<int32_t>(UnZigZag(in.Varint())); }

// Unpacks the next segment into list[i].
template <class In>
void UnpackSegment(In& in, Previous& previous, const SegmentComments* comments, std::size_t commentCount,
                   Profile::SegmentList& list, std::size_t i) {
  const uint8_t head = in.Byte();
  const uint8_t flags = (head & kMore) != 0 ? in.Byte() : 0;
  const uint8_t kindCode = head & kKindBits;
  const SegmentKind kind = kindCode == kClockwiseArc ? SegmentKind::ArcMove : static_cast<SegmentKind>(kindCode);
  ProfileSegment& s = SegmentAt(list, i, kind);

  switch (static_cast<LineMode>((head & kLineBits) >> kLineShift)) {
    case LineNext: s.line = static_cast<int32_t>(static_cast<int64_t>(previous.line) + 1); break;
    case LineSame: s.line = previous.line; break;
    case LineDelta: s.line = static_cast<int32_t>(previous.line + UnZigZag(in.Varint())); break;
    case LineNone: s.line = -1; break;
  }
  Position& end = s.end;
  end = previous.end;
  if ((head & kEndXYSame) == 0) in.Floats(&end.x, 2);
  if ((flags & kEndZ) != 0) end.z = in.Float();
  if ((flags & kEndABC) != 0) in.Floats(&end.a, 3);
  s.feed = (head & kFeed) != 0 ? in.Float() : previous.feed;
  if ((flags & kStart) != 0) {
    in.Floats(&s.start.x, 6);
  } else {
    s.start = previous.any ? previous.end : end;
  }
  switch (kind) {
    case SegmentKind::ArcMove: {
      auto& arc = static_cast<PSegmentArcMove&>(s);
      if ((flags & kSameCentre) != 0) {
        arc.centre.x = previous.arcCentre.x;
        arc.centre.y = previous.arcCentre.y;
      } else {
        in.Floats(&arc.centre.x, 2);
      }
      arc.centre.z = (flags & kCentreZ) != 0 ? in.Float() : s.start.z;
      if ((flags & kNormal) != 0) {
        in.Floats(&arc.normal.x, 3);
      } else {
        arc.normal = Vector3(0.0f, 0.0f, kindCode == kClockwiseArc ? -1.0f : 1.0f);
      }
      ReadArcBox(in, arc);
      previous.arcCentre = Point(arc.centre.x, arc.centre.y);
      break;
    }
    case SegmentKind::Spindle:
      static_cast<PSegmentSpindle&>(s).state = static_cast<SpindleState>(ReadInt32(in));
      break;
    case SegmentKind::MCode:
      static_cast<PSegmentMCode&>(s).code = ReadInt32(in);
      break;
    case SegmentKind::Delay:
      static_cast<PSegmentDelay&>(s).seconds = in.Float();
      break;
    default:
      break;
  }
  if ((flags & kBounds) != 0) {
    in.Floats(&s.bounds.min.x, 2);
    in.Floats(&s.bounds.max.x, 2);
  } else if (kind != SegmentKind::ArcMove) {
    s.ProfileSegment::UpdateBounds();
  }
  if ((flags & kComments) != 0) {
    const uint64_t index = in.Varint();
    if (index >= commentCount) throw std::logic_error("packed segments: comment index out of range");
    s.comments = comments[index];
  } else if (!s.comments.empty()) {
    s.comments.clear();
  }

  previous.end = s.end;
  previous.feed = s.feed;
  previous.line = s.line;
  previous.any = true;
}

}  // namespace

// ---------------------------------------------------------------- block

static_assert(sizeof(PackedSegments) == sizeof(void*), "a packed part pays one pointer");

namespace {

std::size_t BlockBytes(uint32_t commentCount, uint32_t streamBytes, std::size_t headerBytes) {
  return headerBytes + commentCount * sizeof(SegmentComments) + streamBytes;
}

}  // namespace

PackedSegments::PackedSegments(std::initializer_list<const Profile::SegmentList*> lists) {
  static_assert(sizeof(Header) % alignof(SegmentComments) == 0, "the comments' handles follow the header, aligned");
  std::size_t segments = 0;
  for (const Profile::SegmentList* list : lists) segments += list->size();
  if (segments > UINT32_MAX || lists.size() > UINT32_MAX) throw std::length_error("packed segments: too many segments");

  Scratch scratch;
  uint8_t* out = scratch.Room(scratch.Begin(), kMaxVarint32 * (1 + lists.size()));
  out = PutVarint(out, lists.size());
  for (const Profile::SegmentList* list : lists) out = PutVarint(out, list->size());
  CommentRefs comments;
  Previous previous;
  BoxOfEnds boxOfEnds;
  for (const Profile::SegmentList* list : lists) {
    for (const SegmentPtr& s : *list) {
      out = scratch.Room(out, kMaxSegmentBytes);
      out = PackSegment(*s, previous, boxOfEnds, comments, out);
    }
  }
  const auto streamBytes = static_cast<std::size_t>(out - scratch.Begin());
  if (streamBytes > UINT32_MAX) throw std::length_error("packed segments: stream too long");

  const Header header{static_cast<uint32_t>(streamBytes), static_cast<uint32_t>(comments.size())};
  block = static_cast<std::byte*>(::operator new(BlockBytes(header.commentCount, header.streamBytes, sizeof(Header))));
  std::memcpy(block, &header, sizeof header);
  auto* handles = reinterpret_cast<SegmentComments*>(block + sizeof(Header));
  for (std::size_t i = 0; i < comments.size(); ++i) new (handles + i) SegmentComments(comments[i]);
  std::memcpy(block + StreamOffset(), scratch.Begin(), streamBytes);
}

PackedSegments::PackedSegments(const PackedSegments& other) {
  if (other.block == nullptr) return;
  const Header& header = *other.Head();
  block = static_cast<std::byte*>(::operator new(other.HeapBytes()));
  std::memcpy(block, &header, sizeof header);
  auto* handles = reinterpret_cast<SegmentComments*>(block + sizeof(Header));
  for (uint32_t i = 0; i < header.commentCount; ++i) new (handles + i) SegmentComments(other.Comments()[i]);
  if (header.streamBytes != 0) std::memcpy(block + StreamOffset(), other.Stream(), header.streamBytes);
}

PackedSegments& PackedSegments::operator=(const PackedSegments& other) {
  if (this != &other) *this = PackedSegments(other);
  return *this;
}

PackedSegments& PackedSegments::operator=(PackedSegments&& other) noexcept {
  if (this != &other) {
    Free();
    block = other.block;
    other.block = nullptr;
  }
  return *this;
}

void PackedSegments::Free() noexcept {
  if (block == nullptr) return;
  auto* handles = reinterpret_cast<SegmentComments*>(block + sizeof(Header));
  for (uint32_t i = 0; i < Head()->commentCount; ++i) handles[i].~SegmentComments();
  ::operator delete(block);
  block = nullptr;
}

std::vector<std::size_t> PackedSegments::ListSizes() const {
  std::vector<std::size_t> sizes;
  if (block == nullptr) return sizes;
  Reader in(Stream(), Stream() + Head()->streamBytes);
  const uint64_t lists = in.Varint();
  sizes.reserve(lists);
  for (uint64_t i = 0; i < lists; ++i) sizes.push_back(in.Varint());
  return sizes;
}

std::size_t PackedSegments::ListCount() const {
  if (block == nullptr) return 0;
  Reader in(Stream(), Stream() + Head()->streamBytes);
  return in.Varint();
}

std::size_t PackedSegments::ListSize(std::size_t list) const {
  if (block != nullptr) {
    Reader in(Stream(), Stream() + Head()->streamBytes);
    if (list < in.Varint()) {
      for (std::size_t i = 0; i < list; ++i) (void)in.Varint();
      return in.Varint();
    }
  }
  throw std::out_of_range("packed segments: no such list");
}

std::size_t PackedSegments::SegmentCount() const {
  std::size_t count = 0;
  for (std::size_t size : ListSizes()) count += size;
  return count;
}

std::size_t PackedSegments::HeapBytes() const {
  return block == nullptr ? 0 : BlockBytes(Head()->commentCount, Head()->streamBytes, sizeof(Header));
}

void PackedSegments::Unpack(std::initializer_list<Profile::SegmentList*> lists) const {
  if (lists.size() != ListCount()) throw std::invalid_argument("packed segments: the count of lists differs");
  if (block == nullptr) return;
  const Header& header = *Head();
  Reader in(Stream(), Stream() + header.streamBytes);
  const uint64_t listCount = in.Varint();
  // The sizes are read again, list by list, behind the segments' reader.
  Reader sizes = in;
  for (uint64_t i = 0; i < listCount; ++i) {
    // Each segment takes a byte at least: a larger count is no count of ours.
    if (in.Varint() > header.streamBytes) throw std::logic_error("packed segments: list too long");
  }
  Previous previous;
  const SegmentComments* comments = Comments();
  for (Profile::SegmentList* list : lists) {
    const auto size = static_cast<std::size_t>(sizes.Varint());
    list->reserve(size);
    for (std::size_t n = 0; n < size; ++n) {
      if (in.Left() >= kMaxSegmentBytes) {
        StreamReader<false> fast(in.At(), in.End());
        UnpackSegment(fast, previous, comments, header.commentCount, *list, n);
        in = Reader(fast.At(), fast.End());
      } else {
        UnpackSegment(in, previous, comments, header.commentCount, *list, n);
      }
    }
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(size), list->end());
  }
  if (!in.AtEnd()) throw std::logic_error("packed segments: stream longer than its lists");
}

PackedSegments PackPartSegments(const PartProfile& part) {
  return PackedSegments({&part.leadIn, &static_cast<const Profile::SegmentList&>(part), &part.leadOut});
}

void UnpackPartSegments(const PackedSegments& packed, PartProfile& part) {
  packed.Unpack({&part.leadIn, &static_cast<Profile::SegmentList&>(part), &part.leadOut});
}
