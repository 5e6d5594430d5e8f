/*
 * Pins the byte format of archived profile segments and the way loading fails on damaged input.
 * Segments are written through a SegmentPtr into a byte vector, which is then measured, read at
 * fixed offsets, loaded back, or altered and loaded again. A record is an 8-byte type id, the
 * fields shared by all segments, then those of the concrete class. The expected sizes and offsets
 * are literal numbers, so a change to the field order or width shows up here even if saving and
 * loading still agree with each other.
 */
#include "parts/SegmentArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parts/Profile.h"

namespace {

Position P(float x, float y, float z = 0) { return Position(x, y, z, 0, 0, 0); }

// Takes a SegmentPtr rather than a concrete segment, so the bytes begin with the type id that
// tells a loader which class to build.
std::vector<uint8_t> SaveOne(const SegmentPtr& segment) {
  std::vector<uint8_t> bytes;
  OutputArchive out(bytes);
  out(segment);
  return bytes;
}

// Byte 0 is the least significant, so the loop runs from byte 7 down and shifts each earlier byte
// in below the rest. Bytes 2, 1 and six zeros give 0x0102. At least 8 bytes must be present, as
// the size is not checked here.
uint64_t IdOf(const std::vector<uint8_t>& bytes) {
  uint64_t id = 0;
  for (int i = 7; i >= 0; --i) {
    id = (id << 8) | bytes[static_cast<std::size_t>(i)];
  }
  return id;
}

struct SizeCase {
  const char* name;
  std::function<SegmentPtr()> make;
  uint64_t typeId;
  std::size_t recordBytes;  // after the type id
};

TEST(SegmentArchiveTest, RecordSizesAndTypeIds) {
  const SizeCase cases[] = {
      {"rapid", [] { return std::make_unique<PSegmentRapidMove>(1, P(1, 2), 0); },
       SegmentTypeId::RapidMove, 80},
      {"feed", [] { return std::make_unique<PSegmentLinearMove>(1, P(1, 2), 0); },
       SegmentTypeId::LinearMove, 80},
      {"probe", [] { return std::make_unique<PSegmentLinearProbe>(1, P(1, 2), 0); },
       SegmentTypeId::LinearProbe, 80},
      {"arc",
       [] {
         return std::make_unique<PSegmentArcMove>(1, P(1, 2), Vector3(0, 0, 0), Vector3(0, 0, 1), 0);
       },
       SegmentTypeId::ArcMove, 104},
      {"torch", [] { return std::make_unique<PSegmentSpindle>(1, P(1, 2), SpindleOff); },
       SegmentTypeId::Spindle, 84},
      {"M code", [] { return std::make_unique<PSegmentMCode>(1, P(1, 2), 8); }, SegmentTypeId::MCode,
       84},
      {"dwell", [] { return std::make_unique<PSegmentDelay>(1, P(1, 2), 2); }, SegmentTypeId::Delay,
       84},
      {"feed with comments \"ab\" and \"\"",
       [] {
         auto s = std::make_unique<PSegmentLinearMove>(1, P(1, 2), 0);
         s->comments = {"ab", ""};
         return s;
       },
       SegmentTypeId::LinearMove, 90},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = SaveOne(c.make());
    // Stops the test on a wrong size, so that IdOf never reads past a short vector.
    ASSERT_EQ(bytes.size(), 8 + c.recordBytes);
    EXPECT_EQ(IdOf(bytes), c.typeId);
  }
}

TEST(SegmentArchiveTest, BaseRecordLayout) {
  auto s = std::make_unique<PSegmentLinearMove>(-1, Position(1, 2, 3, 4, 5, 6), -0.6f);
  s->start = Position(7, 8, 9, 10, 11, 12);
  // The bounds depend on both end points, so they are refreshed once start is set: x runs from 1
  // to 7 and y from 2 to 8.
  s->UpdateBounds();
  s->comments = {"ab", ""};
  const std::vector<uint8_t> bytes = SaveOne(std::move(s));
  ASSERT_EQ(bytes.size(), 98u);
  // Skips the type id, so the offsets below count from the start of the record, as recordBytes
  // does.
  const uint8_t* r = bytes.data() + 8;
  auto i32 = [r](std::size_t at) {
    int32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
  };
  auto f32 = [r](std::size_t at) {
    float v;
    std::memcpy(&v, r + at, 4);
    return v;
  };
  EXPECT_EQ(i32(0), 1) << "kind";
  EXPECT_EQ(i32(4), -1) << "line";
  EXPECT_EQ(f32(8), 1) << "end x";
  EXPECT_EQ(f32(28), 6) << "end c";
  EXPECT_EQ(f32(32), 7) << "start x";
  EXPECT_EQ(f32(56), 1) << "bounds min x";
  EXPECT_EQ(f32(60), 2) << "bounds min y";
  EXPECT_EQ(f32(64), 7) << "bounds max x";
  EXPECT_EQ(f32(68), 8) << "bounds max y";
  EXPECT_EQ(f32(72), -0.6f) << "feed";
  // A count of 2, then each text as a 4-byte length and its characters with no terminator. The
  // empty text is just a zero length.
  const uint8_t comments[] = {2, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(r + 76, comments, sizeof comments), 0);
}

// Comparing bits is stricter than ==, which would let 0.0 pass for -0.0 and would reject a NaN
// that was carried over intact.
void ExpectSameBits(float a, float b) { EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << a << " vs " << b; }

void ExpectSameBits(const Position& a, const Position& b) {
  for (int axis = 0; axis < 6; ++axis) {
    ExpectSameBits(a[axis], b[axis]);
  }
}

TEST(SegmentArchiveTest, ProfileSegmentsRoundTripBitForBit) {
  Profile path;
  path.push_back(std::make_unique<PSegmentRapidMove>(1, P(10, 0, 5), 0));
  path.push_back(std::make_unique<PSegmentLinearProbe>(2, P(10, 0, -2), 300));
  path.push_back(std::make_unique<PSegmentSpindle>(3, P(10, 0, 1.5f), SpindleClockwise));
  path.push_back(std::make_unique<PSegmentDelay>(4, P(0, 0), 0.7f));
  path.push_back(std::make_unique<PSegmentArcMove>(5, Position(0, 10, 1.5f, 0.1f, 0.2f, 0.3f),
                                                   Vector3(0, 0, 1.5f), Vector3(0, 0, -1), -0.6f));
  path.push_back(std::make_unique<PSegmentLinearMove>(6, P(0.1f, 1.0f / 3, 1.5f), 1234.5f));
  path.push_back(std::make_unique<PSegmentMCode>(7, P(0, 0), 8));
  path.push_back(std::make_unique<PSegmentSpindle>(8, P(0, 0), SpindleOff));
  path[4]->comments = {"contour", "", "with ) inside"};
  path.LinkSegments();

  std::vector<uint8_t> bytes;
  OutputArchive out(bytes);
  // The cast writes the path as the same vector type that is read back below.
  out(static_cast<const std::vector<SegmentPtr>&>(path));

  InputArchive in(bytes);
  std::vector<SegmentPtr> loaded;
  in(loaded);
  // Nothing left over means that the loader consumed exactly what the writer produced.
  EXPECT_EQ(in.Remaining(), 0u);
  ASSERT_EQ(loaded.size(), path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    SCOPED_TRACE(i);
    const ProfileSegment& a = *path[i];
    const ProfileSegment& b = *loaded[i];
    EXPECT_EQ(typeid(a), typeid(b));
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.line, b.line);
    ExpectSameBits(a.end, b.end);
    ExpectSameBits(a.start, b.start);
    ExpectSameBits(a.bounds.min.x, b.bounds.min.x);
    ExpectSameBits(a.bounds.max.y, b.bounds.max.y);
    ExpectSameBits(a.feed, b.feed);
    EXPECT_EQ(a.comments, b.comments);
    EXPECT_EQ(a.GCode(), b.GCode()) << "class fields carried";
  }
  // The indices follow the push_back order above, and static_cast does not check the class, so
  // reordering the path means changing these too.
  const auto& arc = static_cast<const PSegmentArcMove&>(*loaded[4]);
  EXPECT_EQ(arc.centre, Vector3(0, 0, 1.5f));
  EXPECT_EQ(arc.normal, Vector3(0, 0, -1));
  EXPECT_EQ(static_cast<const PSegmentDelay&>(*loaded[3]).seconds, 0.7f);
  EXPECT_EQ(static_cast<const PSegmentMCode&>(*loaded[6]).code, 8);
  EXPECT_EQ(static_cast<const PSegmentSpindle&>(*loaded[2]).state, SpindleClockwise);
}

TEST(SegmentArchiveTest, RecordWhoseKindDisagreesWithItsClassFailsTheLoad) {
  std::vector<uint8_t> bytes = SaveOne(std::make_unique<PSegmentRapidMove>(1, P(1, 2), 0));
  bytes[8] = 3;  // the kind of an arc in a rapid move's record
  InputArchive in(bytes);
  SegmentPtr target = std::make_unique<PSegmentMCode>(9, P(0, 0), 7);
  // Remembers the object's address, to show that a failed load neither empties nor replaces a
  // target that was already filled.
  ProfileSegment* before = target.get();
  EXPECT_THROW(in(target), std::runtime_error);
  EXPECT_EQ(target.get(), before) << "the target keeps what it held";
}

// A spindle segment of an unknown state counted as the torch on but wrote no
// M code; the document's spindle record has always refused such a state.
TEST(SegmentArchiveTest, SpindleStateOutsideOffToCounterClockwiseFailsTheLoad) {
  for (int32_t state : {-1, 3, 1000}) {
    SCOPED_TRACE(state);
    std::vector<uint8_t> bytes = SaveOne(std::make_unique<PSegmentSpindle>(1, P(1, 2), SpindleClockwise));
    for (std::size_t i = 0; i < 4; ++i) {
      // The state is the last 4 bytes of a spindle record, lowest byte first, so 1000 becomes E8
      // 03 00 00. Going through uint32_t turns -1 into four FF bytes.
      bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(state) >> (8 * i));
    }
    InputArchive in(bytes);
    SegmentPtr target;
    try {
      in(target);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown spindle state " + std::to_string(state) + " in the archive.");
    }
    EXPECT_EQ(target, nullptr);
  }
}

TEST(SegmentArchiveTest, ShortOrUnknownRecordsFailTheLoad) {
  const std::vector<uint8_t> whole = SaveOne(std::make_unique<PSegmentSpindle>(1, P(1, 2), SpindleClockwise));
  // The cuts fall inside the type id, right after it, inside the start position, and one byte
  // before the end of the state.
  for (std::size_t cut : {std::size_t{4}, std::size_t{8}, std::size_t{50}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> shortBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    InputArchive in(shortBytes);
    SegmentPtr target;
    try {
      in(target);
      ADD_FAILURE() << "a cut record loaded";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Input vector was not large enough to contain the requested item");
    }
    EXPECT_EQ(target, nullptr);
  }

  // The id of the abstract base class: no segment of its own.
  std::vector<uint8_t> base = whole;
  const uint64_t id = SegmentTypeId::ProfileSegment;
  for (int i = 0; i < 8; ++i) {
    base[static_cast<std::size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
  }
  InputArchive in(base);
  SegmentPtr target;
  EXPECT_THROW(in(target), std::runtime_error);
  EXPECT_EQ(target, nullptr);
}

TEST(SegmentArchiveTest, RegisteringAgainChangesNothing) {
  RegisterSegmentSerialization();
  const std::vector<uint8_t> bytes = SaveOne(std::make_unique<PSegmentDelay>(1, P(0, 0), 3));
  EXPECT_EQ(IdOf(bytes), SegmentTypeId::Delay);
}

}  // namespace
