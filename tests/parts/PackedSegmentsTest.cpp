#include "parts/PackedSegments.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gcode/GcDOM.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/DxfImport.h"
#include "parts/Lead.h"
#include "parts/PartList.h"
#include "support/CiSkip.h"
#include "support/ProgramTestSupport.h"

namespace {

namespace fs = std::filesystem;

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Every field of the two segments, floats by their bits; the comments must
// be the very same lines, shared and not copied.
void ExpectSameBits(const ProfileSegment& a, const ProfileSegment& b) {
  ASSERT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.line, b.line);
  const auto expectPosition = [](const Position& p, const Position& q, const char* what) {
    for (int axis = 0; axis < Position::kAxes; ++axis) {
      EXPECT_EQ(Bits(p[axis]), Bits(q[axis])) << what << " axis " << axis;
    }
  };
  expectPosition(a.end, b.end, "end");
  expectPosition(a.start, b.start, "start");
  EXPECT_EQ(Bits(a.bounds.min.x), Bits(b.bounds.min.x));
  EXPECT_EQ(Bits(a.bounds.min.y), Bits(b.bounds.min.y));
  EXPECT_EQ(Bits(a.bounds.max.x), Bits(b.bounds.max.x));
  EXPECT_EQ(Bits(a.bounds.max.y), Bits(b.bounds.max.y));
  EXPECT_EQ(Bits(a.feed), Bits(b.feed));
  EXPECT_EQ(&a.comments.Lines(), &b.comments.Lines());
  switch (a.kind) {
    case SegmentKind::ArcMove: {
      const auto& p = static_cast<const PSegmentArcMove&>(a);
      const auto& q = static_cast<const PSegmentArcMove&>(b);
      expectPosition(Position(p.centre), Position(q.centre), "centre");
      EXPECT_EQ(Bits(p.centre.z), Bits(q.centre.z));
      EXPECT_EQ(Bits(p.normal.x), Bits(q.normal.x));
      EXPECT_EQ(Bits(p.normal.y), Bits(q.normal.y));
      EXPECT_EQ(Bits(p.normal.z), Bits(q.normal.z));
      break;
    }
    case SegmentKind::Spindle:
      EXPECT_EQ(static_cast<const PSegmentSpindle&>(a).state, static_cast<const PSegmentSpindle&>(b).state);
      break;
    case SegmentKind::MCode:
      EXPECT_EQ(static_cast<const PSegmentMCode&>(a).code, static_cast<const PSegmentMCode&>(b).code);
      break;
    case SegmentKind::Delay:
      EXPECT_EQ(Bits(static_cast<const PSegmentDelay&>(a).seconds), Bits(static_cast<const PSegmentDelay&>(b).seconds));
      break;
    default:
      break;
  }
}

void ExpectSameLists(const Profile::SegmentList& a, const Profile::SegmentList& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "segment " << i);
    ASSERT_NE(a[i].get(), b[i].get());
    ExpectSameBits(*a[i], *b[i]);
  }
}

// Packs the list alone and unpacks it into a list that held something else.
void ExpectRoundTrip(const Profile::SegmentList& list) {
  const PackedSegments packed({&list});
  EXPECT_EQ(packed.SegmentCount(), list.size());
  Profile::SegmentList back;
  back.push_back(std::make_unique<PSegmentRapidMove>(7, Position(1), 0.0f));
  packed.Unpack({&back});
  ExpectSameLists(list, back);
}

// Every part of the list (contour and both leads, packed as one stream),
// its preamble and its cut path; the number of segments packed.
std::size_t ExpectListRoundTrips(PartList& list) {
  std::size_t segments = 0;
  for (PartTreeNode* node : list.AllNodes()) {
    SCOPED_TRACE(testing::Message() << "part " << node->Id());
    const PackedSegments packed = PackPartSegments(*node);
    EXPECT_EQ(packed.ListSizes(), (std::vector<std::size_t>{node->leadIn.size(), node->size(), node->leadOut.size()}));
    PartProfile back;
    back.leadIn.push_back(std::make_unique<PSegmentLinearMove>(Position(), Position(1)));
    UnpackPartSegments(packed, back);
    ExpectSameLists(node->leadIn, back.leadIn);
    ExpectSameLists(*node, back);
    ExpectSameLists(node->leadOut, back.leadOut);
    segments += packed.SegmentCount();
  }
  ExpectRoundTrip(list.preamble);
  ExpectRoundTrip(list.cutPath);
  return segments;
}

// A loaded program's parts as loaded and as processed.
std::size_t ExpectProgramRoundTrips(CncProgram& program) {
  std::size_t segments = 0;
  {
    SCOPED_TRACE("source");
    PartList tree;
    program.source.Unpack(tree);
    segments += ExpectListRoundTrips(tree);
  }
  {
    SCOPED_TRACE("processed");
    segments += ExpectListRoundTrips(program.processed);
  }
  return segments;
}

// Loads the program as the road does (with kerf: as the road loads a
// drawing's program), orders it and round-trips all its lists; false when
// the load refuses it.
bool LoadedProgramRoundTrips(const std::string& path, bool kerf, std::size_t* segments = nullptr) {
  CncProgramFile file(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  if (kerf) {
    file.options.KerfEnable = true;
    file.options.Kerf = 1.5f;
    file.options.HoleOptimizerEnabled = true;
    file.options.HoleOptimizerMaxHoleSize = 15;
    file.options.HoleOptimizerSpeed = 60;
  }
  CncProgram loaded;
  ProgramLoadMessages messages;
  if (!file.Load(path, loaded, messages)) return false;
  loaded.Reorder(true);
  const std::size_t packed = ExpectProgramRoundTrips(loaded);
  if (segments != nullptr) *segments = packed;
  return true;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
constexpr float kHuge = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Segments of every kind with the values a prediction could get wrong.
Profile::SegmentList AwkwardSegments() {
  Profile::SegmentList list;
  const auto add = [&list](SegmentPtr s) -> ProfileSegment& {
    list.push_back(std::move(s));
    return *list.back();
  };
  // A plain path first, linked as LinkSegments leaves it.
  add(std::make_unique<PSegmentRapidMove>(10, Position(5, 6, 0, 0, 0, 0), 0.0f));
  add(std::make_unique<PSegmentSpindle>(11, Position(5, 6, 0, 0, 0, 0), SpindleClockwise));
  add(std::make_unique<PSegmentLinearMove>(12, Position(9, 6, 0, 0, 0, 0), 1500.0f));
  add(std::make_unique<PSegmentArcMove>(13, Position(9, 10, 0, 0, 0, 0), Vector3(9, 8, 0), Vector3(0, 0, 1), 1500.0f));
  add(std::make_unique<PSegmentArcMove>(14, Position(9, 6, 0, 0, 0, 0), Vector3(9, 8, 0), Vector3(0, 0, -1), 1500.0f));
  add(std::make_unique<PSegmentSpindle>(15, Position(9, 6, 0, 0, 0, 0), SpindleOff));
  for (std::size_t i = 1; i < list.size(); ++i) list[i]->start = list[i - 1]->end;
  list[0]->start = list[0]->end;
  for (SegmentPtr& s : list) s->UpdateBounds();

  // Then one awkward value each.
  add(std::make_unique<PSegmentLinearMove>(-1, Position(kNaN, -0.0f, 0, 0, 0, 0), -0.6f)).UpdateBounds();
  add(std::make_unique<PSegmentLinearMove>(INT32_MAX, Position(kDenormal, -kDenormal, -0.0f, 0, 0, 0), kNaN))
      .UpdateBounds();
  add(std::make_unique<PSegmentLinearProbe>(INT32_MIN, Position(kHuge, -kHuge, kInf, 1, -2, 3), 0.0f)).UpdateBounds();
  // Start away from the previous end, and a start not linked at all.
  ProfileSegment& away = add(std::make_unique<PSegmentRapidMove>(0, Position(1, 2, 3, 4, 5, 6), 0.0f));
  away.start = Position(-1, -2, -3, -0.0f, kNaN, 7);
  away.UpdateBounds();
  add(std::make_unique<PSegmentRapidMove>(1, Position(1, 2, 3, 4, 5, 6), 0.0f)).start = Position(kNaN);
  // Stale bounds, empty bounds, bounds of NaN.
  ProfileSegment& stale = add(std::make_unique<PSegmentLinearMove>(2, Position(20, 20, 0, 0, 0, 0), 100.0f));
  stale.start = Position(1, 2, 3, 4, 5, 6);
  stale.UpdateBounds();
  stale.start = list[list.size() - 2]->end;
  add(std::make_unique<PSegmentLinearMove>(3, Position(21, 20, 0, 0, 0, 0), 100.0f));  // bounds empty
  add(std::make_unique<PSegmentLinearMove>(4, Position(22, 20, 0, 0, 0, 0), 100.0f)).bounds =
      Rect(Point(kNaN, -0.0f), Point(kDenormal, kNaN));
  // Arcs: a helix, a tilted normal, a normal of -0.0 components, a centre
  // off the start's height, stale bounds, NaN centre.
  add(std::make_unique<PSegmentArcMove>(5, Position(0, 10, 5, 0, 0, 0), Vector3(0, 0, 5), Vector3(0, 0, 1), 0.0f))
      .UpdateBounds();
  add(std::make_unique<PSegmentArcMove>(6, Position(3, 4, 5, 0, 0, 0), Vector3(1, 1, 1), Vector3(0.6f, 0, 0.8f), 0.0f))
      .UpdateBounds();
  add(std::make_unique<PSegmentArcMove>(7, Position(4, 4, 5, 0, 0, 0), Vector3(2, 2, 5), Vector3(-0.0f, -0.0f, 1), 0.0f))
      .UpdateBounds();
  add(std::make_unique<PSegmentArcMove>(8, Position(5, 4, 5, 0, 0, 0), Vector3(2, 2, 5), Vector3(0, 0, -0.0f), 0.0f))
      .UpdateBounds();
  add(std::make_unique<PSegmentArcMove>(9, Position(6, 4, 5, 0, 0, 0), Vector3(kNaN, 2, kNaN), Vector3(0, 0, kNaN),
                                        0.0f));
  // The other kinds with values out of their ranges.
  add(std::make_unique<PSegmentSpindle>(100, Position(6, 4, 5, 0, 0, 0), static_cast<SpindleState>(-7)));
  add(std::make_unique<PSegmentSpindle>(101, Position(6, 4, 5, 0, 0, 0), SpindleCounterClockwise)).UpdateBounds();
  add(std::make_unique<PSegmentMCode>(102, Position(6, 4, 5, 0, 0, 0), INT32_MIN)).UpdateBounds();
  add(std::make_unique<PSegmentMCode>(103, Position(6, 4, 5, 0, 0, 0), 190)).UpdateBounds();
  add(std::make_unique<PSegmentDelay>(104, Position(6, 4, 5, 0, 0, 0), -0.0f)).UpdateBounds();
  add(std::make_unique<PSegmentDelay>(105, Position(6, 4, 5, 0, 0, 0), kNaN)).UpdateBounds();
  // Lines far apart, both ways.
  add(std::make_unique<PSegmentLinearMove>(INT32_MIN, Position(7, 4, 5, 0, 0, 0), 10.0f)).UpdateBounds();
  add(std::make_unique<PSegmentLinearMove>(INT32_MAX, Position(8, 4, 5, 0, 0, 0), 10.0f)).UpdateBounds();
  add(std::make_unique<PSegmentLinearMove>(-1, Position(9, 4, 5, 0, 0, 0), 10.0f)).UpdateBounds();
  // Comments: two segments with the same lines, one with lines of its own.
  list[2]->comments = {"part 1", "outer"};
  list[3]->comments = list[2]->comments;
  list.back()->comments = {""};
  return list;
}

TEST(PackedSegments, AwkwardSegmentsOfEveryKindComeBackToTheBit) {
  const Profile::SegmentList list = AwkwardSegments();
  bool kinds[kSegmentKindCount] = {};
  for (const SegmentPtr& s : list) kinds[static_cast<int>(s->kind)] = true;
  for (bool seen : kinds) ASSERT_TRUE(seen);
  {
    SCOPED_TRACE("as one list");
    ExpectRoundTrip(list);
  }
  // Each alone, where nothing comes before it to predict from.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "alone: " << i);
    Profile::SegmentList one;
    one.push_back(list[i]->CloneSegment());
    ExpectRoundTrip(one);
  }
}

TEST(PackedSegments, ListsKeepTheirBordersAndCopiesShareComments) {
  Profile::SegmentList all = AwkwardSegments();
  Profile::SegmentList empty;
  Profile::SegmentList first;
  Profile::SegmentList second;
  for (std::size_t i = 0; i < all.size(); ++i) (i < 5 ? first : second).push_back(all[i]->CloneSegment());
  const PackedSegments packed({&empty, &first, &empty, &second});
  EXPECT_EQ(packed.ListCount(), 4u);
  EXPECT_EQ(packed.SegmentCount(), all.size());
  EXPECT_EQ(packed.ListSizes(), (std::vector<std::size_t>{0, 5, 0, all.size() - 5}));
  EXPECT_EQ(packed.ListSize(1), 5u);
  EXPECT_EQ(packed.ListSize(3), all.size() - 5);
  EXPECT_THROW((void)packed.ListSize(4), std::out_of_range);

  // A copy outlives the original; the lists come back from either.
  PackedSegments copy = [&] {
    PackedSegments original({&empty, &first, &empty, &second});
    PackedSegments made(original);
    return made;
  }();
  for (const PackedSegments* from : {&packed, static_cast<const PackedSegments*>(&copy)}) {
    Profile::SegmentList a = AwkwardSegments();  // replaced, whatever they held
    Profile::SegmentList b;
    Profile::SegmentList c = AwkwardSegments();
    Profile::SegmentList d;
    from->Unpack({&a, &b, &c, &d});
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(c.empty());
    ExpectSameLists(first, b);
    ExpectSameLists(second, d);
  }

  // A different count of lists is refused and leaves them alone.
  Profile::SegmentList kept = AwkwardSegments();
  EXPECT_THROW(packed.Unpack({&kept}), std::invalid_argument);
  EXPECT_EQ(kept.size(), all.size());

  PackedSegments moved = std::move(copy);
  EXPECT_EQ(moved.SegmentCount(), all.size());
  moved = PackedSegments();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.HeapBytes(), 0u);
}

// The lists given, as many as the sequence holds, packed as one stream.
template <std::size_t... I>
PackedSegments PackLists(const std::vector<const Profile::SegmentList*>& lists, std::index_sequence<I...>) {
  return PackedSegments({lists[I]...});
}

// The sizes read without unpacking, one list at a time, for counts that take
// one byte and more than one, and for more lists than one byte counts.
TEST(PackedSegments, ListSizesAreReadWhateverTheirWidth) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"one byte each", {0, 1, 127, 3}},
      {"two bytes among one-byte ones", {5, 128, 7, 300}},
      {"three bytes first", {16384, 0, 2}},
      {"more lists than a byte counts", std::vector<std::size_t>(130, 1)},
      {"a list past 127 lists", [] {
         std::vector<std::size_t> sizes(129, 0);
         sizes.back() = 200;
         return sizes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Profile::SegmentList> lists(c.sizes.size());
    std::vector<const Profile::SegmentList*> pointers;
    for (std::size_t l = 0; l < lists.size(); ++l) {
      for (std::size_t i = 0; i < c.sizes[l]; ++i) {
        lists[l].push_back(std::make_unique<PSegmentLinearMove>(static_cast<int32_t>(i),
                                                                Position(static_cast<float>(i), 0, 0, 0, 0, 0), 0.0f));
      }
      pointers.push_back(&lists[l]);
    }
    PackedSegments packed;
    switch (pointers.size()) {
      case 3: packed = PackLists(pointers, std::make_index_sequence<3>()); break;
      case 4: packed = PackLists(pointers, std::make_index_sequence<4>()); break;
      case 129: packed = PackLists(pointers, std::make_index_sequence<129>()); break;
      case 130: packed = PackLists(pointers, std::make_index_sequence<130>()); break;
      default: FAIL() << "no case for " << pointers.size() << " lists";
    }
    EXPECT_EQ(packed.ListSizes(), c.sizes);
    for (std::size_t l = 0; l < c.sizes.size(); ++l) EXPECT_EQ(packed.ListSize(l), c.sizes[l]) << "list " << l;
    EXPECT_THROW((void)packed.ListSize(c.sizes.size()), std::out_of_range);
  }
}

// A segment of the same kind as s with every field different: what a list
// that held another part's segments would hold.
SegmentPtr Stale(const ProfileSegment& s) {
  SegmentPtr other = s.CloneSegment();
  other->line = s.line == 77 ? 78 : 77;
  other->end = Position(101, 102, 103, 104, 105, 106);
  other->start = Position(-101, -102, -103, -104, -105, -106);
  other->bounds = Rect(Point(-1000, -1000), Point(1000, 1000));
  other->feed = s.feed == 4321.0f ? 1234.0f : 4321.0f;
  other->comments = {"stale"};
  switch (other->kind) {
    case SegmentKind::ArcMove: {
      auto& arc = static_cast<PSegmentArcMove&>(*other);
      arc.centre = Vector3(55, 56, 57);
      arc.normal = Vector3(0.6f, 0.8f, 0);
      break;
    }
    case SegmentKind::Spindle: {
      auto& spindle = static_cast<PSegmentSpindle&>(*other);
      spindle.state = spindle.state == SpindleCounterClockwise ? SpindleClockwise : SpindleCounterClockwise;
      break;
    }
    case SegmentKind::MCode: static_cast<PSegmentMCode&>(*other).code += 1; break;
    case SegmentKind::Delay: static_cast<PSegmentDelay&>(*other).seconds = 99.5f; break;
    default: break;
  }
  return other;
}

// A segment of another kind than s.
SegmentPtr OtherKind(const ProfileSegment& s) {
  if (s.kind == SegmentKind::LinearMove) return std::make_unique<PSegmentSpindle>(3, Position(1), SpindleClockwise);
  return std::make_unique<PSegmentLinearMove>(3, Position(1), 500.0f);
}

// Unpacking into lists that already hold segments (the readers unpack node
// after node into the same lists) gives what unpacking into empty lists
// gives: no field of what the list held survives, and a segment the list
// shares with another holder is left to it as it was.
TEST(PackedSegments, ListsThatHeldSegmentsComeBackAsIfEmpty) {
  const Profile::SegmentList wanted = AwkwardSegments();
  const PackedSegments packed({&wanted});

  struct Case {
    const char* name;
    // What the list holds before it is unpacked into.
    Profile::SegmentList (*before)(const Profile::SegmentList& wanted);
  };
  const Case cases[] = {
      {"same kinds, every field stale",
       [](const Profile::SegmentList& w) {
         Profile::SegmentList list;
         for (const SegmentPtr& s : w) list.push_back(Stale(*s));
         return list;
       }},
      {"fewer, the rest made",
       [](const Profile::SegmentList& w) {
         Profile::SegmentList list;
         for (std::size_t i = 0; i < 3; ++i) list.push_back(Stale(*w[i]));
         return list;
       }},
      {"more, the rest dropped",
       [](const Profile::SegmentList& w) {
         Profile::SegmentList list;
         for (int round = 0; round < 2; ++round) {
           for (const SegmentPtr& s : w) list.push_back(Stale(*s));
         }
         return list;
       }},
      {"other kinds",
       [](const Profile::SegmentList& w) {
         Profile::SegmentList list;
         for (const SegmentPtr& s : w) list.push_back(OtherKind(*s));
         return list;
       }},
      {"every other slot empty",
       [](const Profile::SegmentList& w) {
         Profile::SegmentList list;
         for (std::size_t i = 0; i < w.size(); ++i) list.push_back(i % 2 == 0 ? nullptr : Stale(*w[i]));
         return list;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile::SegmentList list = c.before(wanted);
    packed.Unpack({&list});
    ExpectSameLists(wanted, list);
  }
}

// Node after node into the same three lists, as a save does: each part
// comes back whole whatever the one before it left there.
TEST(PackedSegments, PartsUnpackedOneAfterAnotherIntoTheSameLists) {
  const Profile::SegmentList awkward = AwkwardSegments();
  std::vector<PartProfile> parts(4);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // Lists of different lengths and kinds from part to part.
    for (std::size_t i = 0; i < awkward.size(); ++i) {
      if ((i + p) % 3 == 0) parts[p].leadIn.push_back(awkward[i]->CloneSegment());
      if ((i + p) % 2 == 0) parts[p].push_back(awkward[(i * (p + 1)) % awkward.size()]->CloneSegment());
      if (i % (p + 2) == 0) parts[p].leadOut.push_back(awkward[awkward.size() - 1 - i]->CloneSegment());
    }
  }
  parts[2].leadOut.clear();
  std::vector<PackedSegments> packed;
  for (const PartProfile& part : parts) packed.push_back(PackPartSegments(part));
  PartProfile into;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "round " << round << " part " << p);
      UnpackPartSegments(packed[p], into);
      ExpectSameLists(parts[p].leadIn, into.leadIn);
      ExpectSameLists(parts[p], into);
      ExpectSameLists(parts[p].leadOut, into.leadOut);
    }
  }
}

// An arc's box is kept against its circle: each side may be the start's or
// the end's coordinate, near the centre plus or minus the radius, or
// anything else. Each comes back to the bit, whatever arc came before.
TEST(PackedSegments, ArcBoxesOfEverySortComeBackToTheBit) {
  struct Case {
    const char* name;
    Position start, end;
    Vector3 centre;
    float normalZ;
    // Set by UpdateBounds when true, else the box below.
    bool fresh;
    Rect box;
  };
  const Rect none;
  const Case cases[] = {
      {"quarter, box of its ends", Position(120, 56.5f, 0, 0, 0, 0), Position(129, 65.5f, 0, 0, 0, 0),
       Vector3(129, 56.5f, 0), -1, true, none},
      {"half circle through an extreme", Position(26.5f, 23.5f, 0, 0, 0, 0), Position(26.5f, 29.5f, 0, 0, 0, 0),
       Vector3(26.5f, 26.5f, 0), 1, true, none},
      {"its other half, about the same centre", Position(26.5f, 29.5f, 0, 0, 0, 0),
       Position(26.5f, 23.5f, 0, 0, 0, 0), Vector3(26.5f, 26.5f, 0), 1, true, none},
      {"full circle off the axes", Position(1003.1f, 2001.7f, 0, 0, 0, 0), Position(1003.1f, 2001.7f, 0, 0, 0, 0),
       Vector3(1000, 2000, 0), 1, true, none},
      {"tiny radius far out", Position(1.0e5f, 1.0e5f + 0.01f, 0, 0, 0, 0), Position(1.0e5f + 0.01f, 1.0e5f, 0, 0, 0, 0),
       Vector3(1.0e5f, 1.0e5f, 0), -1, true, none},
      {"centre at zero", Position(5, 0, 0, 0, 0, 0), Position(-5, 0, 0, 0, 0, 0), Vector3(0, 0, 0), 1, true, none},
      {"centre at minus zero", Position(5, 0, 0, 0, 0, 0), Position(-5, 0, 0, 0, 0, 0), Vector3(-0.0f, -0.0f, 0), 1,
       true, none},
      {"minus zero where the ends have zero", Position(0, 5, 0, 0, 0, 0), Position(0, -5, 0, 0, 0, 0),
       Vector3(0, 0, 0), 1, false, Rect(Point(-0.0f, -0.0f), Point(-0.0f, 5))},
      {"stale box", Position(10, 0, 0, 0, 0, 0), Position(0, 10, 0, 0, 0, 0), Vector3(0, 0, 0), 1, false,
       Rect(Point(-3, -4), Point(1.0e9f, 7))},
      {"empty box", Position(10, 0, 0, 0, 0, 0), Position(0, 10, 0, 0, 0, 0), Vector3(0, 0, 0), 1, false, none},
      {"box of NaN and infinities", Position(10, 0, 0, 0, 0, 0), Position(0, 10, 0, 0, 0, 0), Vector3(0, 0, 0), 1,
       false, Rect(Point(kNaN, -kInf), Point(kInf, -kNaN))},
      {"box a bit off the circle", Position(10, 0, 0, 0, 0, 0), Position(0, 10, 0, 0, 0, 0), Vector3(0, 0, 0), 1,
       false, Rect(Point(std::nextafter(-10.0f, 0.0f), std::nextafter(-10.0f, -20.0f)), Point(10.0f, 10.5f))},
      {"NaN radius", Position(kNaN, 0, 0, 0, 0, 0), Position(0, 10, 0, 0, 0, 0), Vector3(0, 0, 0), 1, false,
       Rect(Point(kNaN, 0), Point(10, 10))},
      {"sides equal to the other end's", Position(3, 4, 0, 0, 0, 0), Position(4, 3, 0, 0, 0, 0), Vector3(0, 0, 0), -1,
       false, Rect(Point(4, 3), Point(3, 4))},
  };
  Profile::SegmentList all;
  for (const Case& c : cases) {
    auto arc = std::make_unique<PSegmentArcMove>(c.start, c.end, c.centre, Vector3(0, 0, c.normalZ), 9);
    if (c.fresh) {
      arc->UpdateBounds();
    } else {
      arc->bounds = c.box;
    }
    all.push_back(std::move(arc));
  }
  {
    SCOPED_TRACE("one after another");
    ExpectRoundTrip(all);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Profile::SegmentList one;
    one.push_back(all[i]->CloneSegment());
    ExpectRoundTrip(one);
  }
}

// The corpus's programs as a load leaves them (hole optimizer, kerf, leads,
// order) and its drawings as imported and then loaded.
TEST(PackedSegments, CorpusProgramsAndDrawingsComeBackToTheBit) {
  const fs::path corpus(ZU_CORPUS_DIR);
  if (!fs::is_directory(corpus)) ZU_SKIP_OR_FAIL_UNDER_CI("no corpus at " << corpus);
  program_test::ScratchFolder folder;
  int programs = 0;
  int drawings = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    if (ext == ".dxf") {
      std::string error;
      const Profile drawing = ImportDxfFile(path, 1.0f, LeadArc, LeadPerpendicular, 5.0f, 2.0f, &error);
      if (drawing.empty()) continue;
      ++drawings;
      ExpectRoundTrip(drawing);
      GcDOM document;
      drawing.ToGcDOM(document);
      const std::string program = folder.File("drawing.nc");
      ASSERT_EQ(GcDOM::SaveGcode(program, document), 0);
      EXPECT_TRUE(LoadedProgramRoundTrips(program, true));
    } else if (ext == ".ngc") {
      for (const bool kerf : {false, true}) {
        SCOPED_TRACE(kerf ? "kerf" : "no kerf");
        if (LoadedProgramRoundTrips(path, kerf)) ++programs;
      }
    }
  }
  EXPECT_GT(drawings, 10);
  EXPECT_GT(programs, 10);
}

// The generated inputs of the benchmarks: a drawing of 200 parts, a nest of
// 1000 parts, and the same nest behind a header that turns kerf and hole
// optimizer on.
TEST(PackedSegments, GeneratedDrawingAndNestsComeBackToTheBit) {
  const fs::path generators = fs::path(ZU_CORPUS_DIR).parent_path() / "bench";
  program_test::ScratchFolder folder;
  const std::string drawing = folder.File("drawing-200.dxf");
  const std::string nest = folder.File("nest-1000.nc");
  const std::string made = "/usr/bin/python3 '" + (generators / "gen_dxf.py").string() + "' 200 '" + drawing +
                           "' >/dev/null && /usr/bin/python3 '" + (generators / "gen_nest.py").string() +
                           "' --parts 1000 -o '" + nest + "' >/dev/null";
  if (std::system(made.c_str()) != 0) ZU_SKIP_OR_FAIL_UNDER_CI("cannot run the generators in " << generators);
  std::string nestText;
  {
    std::ifstream in(nest, std::ios::binary);
    nestText.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string program = folder.Write(
      "program-1000.nc",
      "(*ZU mod:1 spv:120 pte:1 pph:3.8 ppd:0.4 pch:1.5 pto:2 ohd:0 ohh:0 opd:0 oph:0 och:0 hoe:1 hos:15 hof:60 te:0 "
      "to:0 td:0 ke:1 kw:1.5 fr:2000 )\n" +
          nestText);

  std::string error;
  const Profile imported = ImportDxfFile(drawing, 1.0f, LeadArc, LeadPerpendicular, 5.0f, 2.0f, &error);
  ASSERT_FALSE(imported.empty()) << error;
  ExpectRoundTrip(imported);
  GcDOM document;
  imported.ToGcDOM(document);
  const std::string written = folder.File("drawing-200.nc");
  ASSERT_EQ(GcDOM::SaveGcode(written, document), 0);

  struct Case {
    const char* name;
    std::string path;
    bool kerf;
  };
  const Case cases[] = {{"drawing-200", written, true}, {"nest-1000", nest, false}, {"program-1000", program, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t segments = 0;
    ASSERT_TRUE(LoadedProgramRoundTrips(c.path, c.kerf, &segments));
    EXPECT_GT(segments, 1000u);
  }
}

}  // namespace
