#include "parts/PackedSegments.h"

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "parts/PartProfile.h"

// ---------------------------------------------------------------- format
//
// The stream starts with the count of lists, then the count of segments of
// each list (varints), so that a list's size is known without unpacking;
// the segments of all lists follow, one after the other. Per segment: a head byte, a second flag byte when the head says so, then the
// fields that are not predicted, in the order of the flags below.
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
//        bit 3     bounds stored (four floats; they differ from UpdateBounds')
//        bit 4     comments: index into the block's handles (varint)
//        bit 5     arc normal stored (three floats; not along +z or -z)
//        bit 6     arc centre z stored (it differs from the start's z)
//
// Then by kind: an arc's centre x and y (floats), a torch state or an M code
// (zigzag varint), a dwell's seconds (float). Floats are their four bytes.
// The previous segment of the first one has its end at zero, feed 0 and
// line -1; the first segment's start is predicted at its own end.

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
constexpr uint8_t kUnusedFlags = 1 << 7;

static_assert(kSegmentKindCount == 7, "the head byte's kind field holds 0 to 6 and the clockwise arc as 7");

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool Same(float a, float b) { return Bits(a) == Bits(b); }

bool Same(const Position& a, const Position& b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(a.a, b.a) && Same(a.b, b.b) && Same(a.c, b.c);
}

bool Same(const Rect& a, const Rect& b) {
  return Same(a.min.x, b.min.x) && Same(a.min.y, b.min.y) && Same(a.max.x, b.max.x) && Same(a.max.y, b.max.y);
}

bool IsUnitZ(const Vector3& normal, float z) {
  return Bits(normal.x) == 0 && Bits(normal.y) == 0 && Same(normal.z, z);
}

uint64_t ZigZag(int64_t value) { return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63); }
int64_t UnZigZag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out(out) {}
  void Byte(uint8_t value) { out.push_back(value); }
  void Varint(uint64_t value) {
    while (value >= 0x80) {
      out.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
  }
  void Float(float value) {
    const uint32_t bits = Bits(value);
    uint8_t bytes[4];
    std::memcpy(bytes, &bits, sizeof bytes);
    out.insert(out.end(), bytes, bytes + 4);
  }
  void Floats(std::initializer_list<float> values) {
    for (float value : values) Float(value);
  }

 private:
  std::vector<uint8_t>& out;
};

class Reader {
 public:
  Reader(const uint8_t* at, const uint8_t* end) : at(at), end(end) {}
  uint8_t Byte() {
    Need(1);
    return *at++;
  }
  uint64_t Varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t byte = Byte();
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw std::logic_error("packed segments: varint too long");
  }
  float Float() {
    Need(4);
    uint32_t bits;
    std::memcpy(&bits, at, sizeof bits);
    at += 4;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  bool AtEnd() const { return at == end; }

 private:
  void Need(std::size_t n) const {
    if (static_cast<std::size_t>(end - at) < n) throw std::logic_error("packed segments: stream ends early");
  }
  const uint8_t* at;
  const uint8_t* end;
};

// What a segment is predicted from: the one before it in the stream.
struct Previous {
  Position end;
  float feed = 0;
  int32_t line = -1;
  bool any = false;
};

// One segment of each class, to ask UpdateBounds what a segment's box would
// be: the packer stores a box only where that differs, and the unpacker
// asks the segment it made, so both ask the same class.
struct StandIns {
  PSegmentRapidMove rapid;
  PSegmentLinearMove linear;
  PSegmentLinearProbe probe;
  PSegmentArcMove arc;
  PSegmentSpindle spindle;
  PSegmentMCode mcode;
  PSegmentDelay delay;

  // The box UpdateBounds gives a segment with every field of s.
  Rect FreshBounds(const ProfileSegment& s) {
    ProfileSegment* standIn = nullptr;
    switch (s.kind) {
      case SegmentKind::RapidMove: standIn = &rapid; break;
      case SegmentKind::LinearMove: standIn = &linear; break;
      case SegmentKind::LinearProbe: standIn = &probe; break;
      case SegmentKind::ArcMove: {
        const auto& from = static_cast<const PSegmentArcMove&>(s);
        arc.centre = from.centre;
        arc.normal = from.normal;
        standIn = &arc;
        break;
      }
      case SegmentKind::Spindle:
        spindle.state = static_cast<const PSegmentSpindle&>(s).state;
        standIn = &spindle;
        break;
      case SegmentKind::MCode:
        mcode.code = static_cast<const PSegmentMCode&>(s).code;
        standIn = &mcode;
        break;
      case SegmentKind::Delay:
        delay.seconds = static_cast<const PSegmentDelay&>(s).seconds;
        standIn = &delay;
        break;
    }
    if (standIn == nullptr) throw std::logic_error("packed segments: unknown segment kind");
    standIn->line = s.line;
    standIn->end = s.end;
    standIn->start = s.start;
    standIn->feed = s.feed;
    standIn->UpdateBounds();
    return standIn->bounds;
  }
};

void PackSegment(const ProfileSegment& s, Previous& previous, StandIns& standIns,
                 std::vector<SegmentComments>& comments, Writer& out) {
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
    if (!Same(arc->centre.z, s.start.z)) flags |= kCentreZ;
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

  const bool endXYSame = Same(s.end.x, previous.end.x) && Same(s.end.y, previous.end.y);
  if (endXYSame) head |= kEndXYSame;
  if (!Same(s.end.z, previous.end.z)) flags |= kEndZ;
  if (!Same(s.end.a, previous.end.a) || !Same(s.end.b, previous.end.b) || !Same(s.end.c, previous.end.c)) {
    flags |= kEndABC;
  }
  if (!Same(s.feed, previous.feed)) head |= kFeed;
  if (!Same(s.start, previous.any ? previous.end : s.end)) flags |= kStart;
  if (!Same(s.bounds, standIns.FreshBounds(s))) flags |= kBounds;
  if (!s.comments.empty()) flags |= kComments;
  if (flags != 0) head |= kMore;

  out.Byte(head);
  if (flags != 0) out.Byte(flags);
  if (line == LineDelta) out.Varint(ZigZag(lineDelta));
  if (!endXYSame) out.Floats({s.end.x, s.end.y});
  if ((flags & kEndZ) != 0) out.Float(s.end.z);
  if ((flags & kEndABC) != 0) out.Floats({s.end.a, s.end.b, s.end.c});
  if ((head & kFeed) != 0) out.Float(s.feed);
  if ((flags & kStart) != 0) out.Floats({s.start.x, s.start.y, s.start.z, s.start.a, s.start.b, s.start.c});
  switch (s.kind) {
    case SegmentKind::ArcMove:
      out.Floats({arc->centre.x, arc->centre.y});
      if ((flags & kCentreZ) != 0) out.Float(arc->centre.z);
      if ((flags & kNormal) != 0) out.Floats({arc->normal.x, arc->normal.y, arc->normal.z});
      break;
    case SegmentKind::Spindle:
      out.Varint(ZigZag(static_cast<const PSegmentSpindle&>(s).state));
      break;
    case SegmentKind::MCode:
      out.Varint(ZigZag(static_cast<const PSegmentMCode&>(s).code));
      break;
    case SegmentKind::Delay:
      out.Float(static_cast<const PSegmentDelay&>(s).seconds);
      break;
    default:
      break;
  }
  if ((flags & kBounds) != 0) out.Floats({s.bounds.min.x, s.bounds.min.y, s.bounds.max.x, s.bounds.max.y});
  if ((flags & kComments) != 0) {
    out.Varint(comments.size());
    comments.push_back(s.comments);
  }

  previous.end = s.end;
  previous.feed = s.feed;
  previous.line = s.line;
  previous.any = true;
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

int32_t ReadInt32(Reader& in) { return static_cast<int32_t>(UnZigZag(in.Varint())); }

SegmentPtr UnpackSegment(Reader& in, Previous& previous, const SegmentComments* comments, std::size_t commentCount) {
  const uint8_t head = in.Byte();
  const uint8_t flags = (head & kMore) != 0 ? in.Byte() : 0;
  if ((flags & kUnusedFlags) != 0) throw std::logic_error("packed segments: unknown flag");
  const uint8_t kindCode = head & kKindBits;
  const SegmentKind kind = kindCode == kClockwiseArc ? SegmentKind::ArcMove : static_cast<SegmentKind>(kindCode);
  SegmentPtr s = MakeSegment(kind);

  switch (static_cast<LineMode>((head & kLineBits) >> kLineShift)) {
    case LineNext: s->line = static_cast<int32_t>(static_cast<int64_t>(previous.line) + 1); break;
    case LineSame: s->line = previous.line; break;
    case LineDelta: s->line = static_cast<int32_t>(previous.line + UnZigZag(in.Varint())); break;
    case LineNone: s->line = -1; break;
  }
  Position& end = s->end;
  end = previous.end;
  if ((head & kEndXYSame) == 0) {
    end.x = in.Float();
    end.y = in.Float();
  }
  if ((flags & kEndZ) != 0) end.z = in.Float();
  if ((flags & kEndABC) != 0) {
    end.a = in.Float();
    end.b = in.Float();
    end.c = in.Float();
  }
  s->feed = (head & kFeed) != 0 ? in.Float() : previous.feed;
  if ((flags & kStart) != 0) {
    Position& start = s->start;
    start.x = in.Float();
    start.y = in.Float();
    start.z = in.Float();
    start.a = in.Float();
    start.b = in.Float();
    start.c = in.Float();
  } else {
    s->start = previous.any ? previous.end : end;
  }
  switch (kind) {
    case SegmentKind::ArcMove: {
      auto& arc = static_cast<PSegmentArcMove&>(*s);
      arc.centre.x = in.Float();
      arc.centre.y = in.Float();
      arc.centre.z = (flags & kCentreZ) != 0 ? in.Float() : s->start.z;
      if ((flags & kNormal) != 0) {
        arc.normal.x = in.Float();
        arc.normal.y = in.Float();
        arc.normal.z = in.Float();
      } else {
        arc.normal = Vector3(0.0f, 0.0f, kindCode == kClockwiseArc ? -1.0f : 1.0f);
      }
      break;
    }
    case SegmentKind::Spindle:
      static_cast<PSegmentSpindle&>(*s).state = static_cast<SpindleState>(ReadInt32(in));
      break;
    case SegmentKind::MCode:
      static_cast<PSegmentMCode&>(*s).code = ReadInt32(in);
      break;
    case SegmentKind::Delay:
      static_cast<PSegmentDelay&>(*s).seconds = in.Float();
      break;
    default:
      break;
  }
  if ((flags & kBounds) != 0) {
    Rect& bounds = s->bounds;
    bounds.min.x = in.Float();
    bounds.min.y = in.Float();
    bounds.max.x = in.Float();
    bounds.max.y = in.Float();
  } else {
    s->UpdateBounds();
  }
  if ((flags & kComments) != 0) {
    const uint64_t index = in.Varint();
    if (index >= commentCount) throw std::logic_error("packed segments: comment index out of range");
    s->comments = comments[index];
  }

  previous.end = s->end;
  previous.feed = s->feed;
  previous.line = s->line;
  previous.any = true;
  return s;
}

}  // namespace

// ---------------------------------------------------------------- block

struct PackedSegments::Header {
  uint32_t streamBytes;
  uint32_t commentCount;
};

static_assert(sizeof(PackedSegments) == sizeof(void*), "a packed node pays one pointer");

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

  std::vector<uint8_t> stream;
  stream.reserve(segments * 16 + lists.size());
  std::vector<SegmentComments> comments;
  Writer out(stream);
  out.Varint(lists.size());
  for (const Profile::SegmentList* list : lists) out.Varint(list->size());
  Previous previous;
  StandIns standIns;
  for (const Profile::SegmentList* list : lists) {
    for (const SegmentPtr& s : *list) PackSegment(*s, previous, standIns, comments, out);
  }
  if (stream.size() > UINT32_MAX) throw std::length_error("packed segments: stream too long");

  const Header header{static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(comments.size())};
  block = static_cast<std::byte*>(
      ::operator new(BlockBytes(header.commentCount, header.streamBytes, sizeof(Header))));
  std::memcpy(block, &header, sizeof header);
  auto* handles = reinterpret_cast<SegmentComments*>(block + sizeof(Header));
  for (std::size_t i = 0; i < comments.size(); ++i) new (handles + i) SegmentComments(std::move(comments[i]));
  if (!stream.empty()) std::memcpy(const_cast<uint8_t*>(Stream()), stream.data(), stream.size());
}

PackedSegments::PackedSegments(const PackedSegments& other) {
  if (other.block == nullptr) return;
  const Header& header = *other.Head();
  block = static_cast<std::byte*>(::operator new(other.HeapBytes()));
  std::memcpy(block, &header, sizeof header);
  auto* handles = reinterpret_cast<SegmentComments*>(block + sizeof(Header));
  for (uint32_t i = 0; i < header.commentCount; ++i) new (handles + i) SegmentComments(other.Comments()[i]);
  if (header.streamBytes != 0) std::memcpy(const_cast<uint8_t*>(Stream()), other.Stream(), header.streamBytes);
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

const SegmentComments* PackedSegments::Comments() const {
  return reinterpret_cast<const SegmentComments*>(block + sizeof(Header));
}

const uint8_t* PackedSegments::Stream() const {
  return reinterpret_cast<const uint8_t*>(block + sizeof(Header) + Head()->commentCount * sizeof(SegmentComments));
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
  if (list >= ListCount()) throw std::out_of_range("packed segments: no such list");
  Reader in(Stream(), Stream() + Head()->streamBytes);
  for (std::size_t i = 0; i <= list; ++i) (void)in.Varint();
  return in.Varint();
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
  std::vector<uint64_t> sizes(listCount);
  for (uint64_t& size : sizes) {
    size = in.Varint();
    // Each segment takes a byte at least: a larger count is no count of ours.
    if (size > header.streamBytes) throw std::logic_error("packed segments: list too long");
  }
  Previous previous;
  std::size_t i = 0;
  for (Profile::SegmentList* list : lists) {
    list->clear();
    list->reserve(sizes[i]);
    for (uint64_t n = 0; n < sizes[i]; ++n) list->push_back(UnpackSegment(in, previous, Comments(), header.commentCount));
    ++i;
  }
  if (!in.AtEnd()) throw std::logic_error("packed segments: stream longer than its lists");
}

PackedSegments PackPartSegments(const PartProfile& part) {
  return PackedSegments({&part.leadIn, &static_cast<const Profile::SegmentList&>(part), &part.leadOut});
}

void UnpackPartSegments(const PackedSegments& packed, PartProfile& part) {
  packed.Unpack({&part.leadIn, &static_cast<Profile::SegmentList&>(part), &part.leadOut});
}
