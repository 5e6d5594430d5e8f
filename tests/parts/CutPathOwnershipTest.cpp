#include "parts/PartList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "core/Serialization.h"
#include "parts/SegmentPool.h"
#include "support/ProgramTestSupport.h"

using program_test::kPartWithHole;
using program_test::ReadProgram;

namespace {

Position P(float x, float y) { return Position(x, y, 0, 0, 0, 0); }

bool SameBits(const Position& a, const Position& b) { return std::memcmp(&a, &b, sizeof(Position)) == 0; }

// The first place where the list's cut path breaks its rule, empty when none
// does: each part's run is a rapid move, then a copy of each of the part's
// segments, linked, every entry carrying its part's id; no object is in the
// path twice or held by a part as well. A part's segment that starts, to the
// bit, where the path stands carries the part's id and its copy's box.
std::string OwnershipFault(PartList& list) {
  const Profile& path = list.cutPath;
  std::set<const ProfileSegment*> seen;
  std::set<const ProfileSegment*> partSegments;
  for (PartTreeNode* node : list.AllNodes()) {
    for (const Profile* piece : {static_cast<const Profile*>(&node->leadIn), static_cast<const Profile*>(node),
                                 static_cast<const Profile*>(&node->leadOut)}) {
      for (const SegmentPtr& own : *piece) partSegments.insert(own.get());
    }
  }
  std::size_t at = 0;
  const auto fault = [&at](const char* what) { return std::string(what) + " at " + std::to_string(at); };
  for (PartTreeNode* node : list.CutOrderNodes()) {
    const int32_t id = node->Id();
    if (at >= path.size()) return fault("path too short");
    const ProfileSegment& rapid = *path[at];
    if (rapid.kind != SegmentKind::RapidMove) return fault("no rapid move");
    if (rapid.line != id) return fault("wrong part id");
    seen.insert(&rapid);
    ++at;
    for (const Profile* piece : {static_cast<const Profile*>(&node->leadIn), static_cast<const Profile*>(node),
                                 static_cast<const Profile*>(&node->leadOut)}) {
      for (const SegmentPtr& own : *piece) {
        if (at >= path.size()) return fault("path too short");
        const ProfileSegment& entry = *path[at];
        const Position& linked = path[at - 1]->end;
        if (entry.line != id) return fault("wrong part id");
        if (!seen.insert(&entry).second) return fault("object twice in the path");
        if (partSegments.count(&entry) != 0) return fault("a part's segment held by the path");
        if (!SameBits(entry.start, linked)) return fault("not linked");
        if (SameBits(own->start, linked) &&
            (own->line != id || std::memcmp(&own->bounds, &entry.bounds, sizeof(Rect)) != 0)) {
          return fault("a fitting part segment not marked as its copy");
        }
        ++at;
      }
    }
  }
  return at == path.size() ? "" : fault("path too long");
}

// Every field of every segment, to the bit.
std::string PathBits(const Profile& path) {
  std::ostringstream out;
  out << std::hexfloat;
  for (const SegmentPtr& s : path) {
    out << static_cast<int>(s->kind) << ' ' << s->line << ' ' << s->feed;
    for (const Position* p : {&s->start, &s->end}) out << ' ' << p->x << ' ' << p->y << ' ' << p->z;
    out << " [" << s->bounds.min.x << ' ' << s->bounds.min.y << ' ' << s->bounds.max.x << ' ' << s->bounds.max.y
        << "]\n";
  }
  return out.str();
}

// The list's path keeps its rule and is, to the bit, the path made of copies.
void ExpectOwnedPathOfCopies(PartList& list) {
  EXPECT_EQ(OwnershipFault(list), "");
  Profile copies;
  list.MakeCutPath(copies);
  EXPECT_EQ(PathBits(list.cutPath), PathBits(copies));
}

// Three copies of a part with a hole, one on top of the other: every part
// and every hole is pierced where its duplicates are.
std::string Duplicates() {
  std::string program = "G21 G90\n";
  for (int i = 0; i < 3; ++i) {
    program += program_test::SquareWithLeads(0.0f, 0.0f, 40.0f);
    program += "G00 X25 Y20\nM3\nG02 X25 Y20 I-5 J0\nM5\n";
  }
  return program + "M30\n";
}

// The path is the machine's: a change made to a part in place reaches it
// only through a rebuild, and then in full.
TEST(CutPathOwnershipTest, APartChangedInPlaceLeavesThePathAloneUntilItIsRebuilt) {
  struct Change {
    const char* name;
    void (*change)(ProfileSegment&);
  };
  const Change changes[] = {
      {"end moved", [](ProfileSegment& s) { s.end.x += 1.0f; }},
      {"start moved", [](ProfileSegment& s) { s.start.y -= 2.0f; }},
      {"feed", [](ProfileSegment& s) { s.feed = 1234.0f; }},
      {"line and box", [](ProfileSegment& s) {
         s.line = 99;
         s.bounds.SetEmpty();
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
    EXPECT_EQ(OwnershipFault(list), "");
    const std::string built = PathBits(list.cutPath);
    c.change(*list.children.front()[1]);
    EXPECT_EQ(PathBits(list.cutPath), built);
    list.BuildCutPath();
    ExpectOwnedPathOfCopies(list);
  }
}

// Parts of one geometry pierced at one point are told apart by nothing but
// their ids: reordered again and again, each part's run of the path must hold
// its own segments, never a duplicate's, which would send a wrong id to the
// board and let the path hold one object twice.
TEST(CutPathOwnershipTest, ReorderedDuplicatesKeepTheirOwnSegmentsAndIds) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(Duplicates())));
  ASSERT_GE(list.CutOrderNodes().size(), 6u);
  ASSERT_EQ(OwnershipFault(list), "");
  const std::pair<const char*, void (*)(PartList&)> steps[] = {
      {"ordered", [](PartList& l) { l.Reorder(true); }},
      {"first part last", [](PartList& l) {
         l.children.splice(l.children.end(), l.children, l.children.begin());
         l.BuildCutPath();
       }},
      {"reversed", [](PartList& l) {
         l.children.reverse();
         l.Reorder(false);
       }},
      {"one left out", [](PartList& l) {
         l.children.front().SetEnabled(false);
         l.BuildCutPath();
       }},
      {"all again", [](PartList& l) {
         l.EnableAll();
         l.children.reverse();
         l.BuildCutPath();
       }},
      {"kerf", [](PartList& l) { (void)l.ApplyKerf(1.5f); }},
      {"ordered after the kerf", [](PartList& l) {
         l.children.reverse();
         l.Reorder(true);
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step(list);
    EXPECT_EQ(OwnershipFault(list), "");
  }
}

// Copies of a list, and a list that takes another's parts, hold copies of
// their own: nothing of the original changes with them or goes with them.
TEST(CutPathOwnershipTest, CopiesShareNothingAndSwapsKeepTheRule) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  const std::string bits = PathBits(list.cutPath);
  std::set<const ProfileSegment*> originals;
  for (const SegmentPtr& s : list.cutPath) originals.insert(s.get());
  const auto ownsAll = [&originals](const PartList& copy) {
    for (const SegmentPtr& s : copy.cutPath) {
      if (originals.count(s.get()) != 0) return false;
    }
    return !copy.cutPath.empty();
  };
  {
    // A copy starts without a path; the one it builds is its own.
    PartList copied(list);
    PartList assigned;
    assigned = list;
    for (PartList* copy : {&copied, &assigned}) {
      copy->BuildCutPath();
      EXPECT_TRUE(ownsAll(*copy));
      EXPECT_EQ(OwnershipFault(*copy), "");
    }
  }
  EXPECT_EQ(PathBits(list.cutPath), bits);
  EXPECT_EQ(OwnershipFault(list), "");

  PartList other;
  list.SwapWith(other);
  EXPECT_TRUE(list.cutPath.empty());
  EXPECT_EQ(OwnershipFault(other), "");
  other.Reorder(false);
  EXPECT_EQ(OwnershipFault(other), "");
}

// Parts of different lengths on a grid: some with no hole, some with one or
// two, cut before their part, so the parts' runs of the path differ in length.
std::string MixedNest() {
  std::ostringstream program;
  program << "G21 G90\n";
  for (int i = 0; i < 12; ++i) {
    const int x = 100 * (i % 4);
    const int y = 100 * (i / 4);
    for (int h = 0; h < i % 3; ++h) {
      const int cx = x + 15 + 20 * h;
      program << "G00 X" << cx + 5 << " Y" << y + 20 << "\nM3\nG02 X" << cx + 5 << " Y" << y + 20
              << " I-5 J0\nM5\n";
    }
    program << program_test::SquareWithLeads(static_cast<float>(x), static_cast<float>(y), 60.0f);
  }
  program << "M30\n";
  return program.str();
}

// A rebuild after the parts were moved about, turned or left out: runs of
// different lengths must each land where their part is cut, to the same bits
// as a path made of copies.
TEST(CutPathOwnershipTest, ARebuildPutsEachRunWhereItsPartIsCut) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(MixedNest())));
  ASSERT_EQ(OwnershipFault(list), "");
  struct Step {
    const char* name;
    void (*change)(PartList&);
  };
  const Step steps[] = {
      {"ordered", [](PartList& l) { l.Reorder(true); }},
      {"reversed", [](PartList& l) {
         l.children.reverse();
         l.BuildCutPath();
       }},
      {"five parts moved to the end", [](PartList& l) {
         l.children.splice(l.children.end(), l.children, l.children.begin(), std::next(l.children.begin(), 5));
         l.BuildCutPath();
       }},
      {"holes reversed in every part", [](PartList& l) {
         for (PartTreeNode& part : l.children) part.children.reverse();
         l.BuildCutPath();
       }},
      {"every second part moved to the end", [](PartList& l) {
         auto at = l.children.begin();
         for (std::size_t n = l.children.size(), k = 0; k < n; ++k) {
           const auto next = std::next(at);
           if (k % 2 == 1) l.children.splice(l.children.end(), l.children, at);
           at = next;
         }
         l.BuildCutPath();
       }},
      {"one part left out", [](PartList& l) {
         std::next(l.children.begin(), 4)->SetEnabled(false);
         l.BuildCutPath();
       }},
      {"all again, reversed", [](PartList& l) {
         l.EnableAll();
         l.children.reverse();
         l.BuildCutPath();
       }},
      {"ordered after the kerf", [](PartList& l) {
         (void)l.ApplyKerf(1.5f);
         l.children.reverse();
         l.Reorder(true);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(list);
    ExpectOwnedPathOfCopies(list);
  }
}

// A path moved out of its list keeps every segment alive when the list goes:
// the run of a program can outlive the parts it was built from.
TEST(CutPathOwnershipTest, APathOutlivesItsParts) {
  Profile path;
  std::string bits;
  {
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
    list.Reorder(true);
    bits = PathBits(list.cutPath);
    path.SwapWith(list.cutPath);
    list.Clear();
  }
  EXPECT_EQ(PathBits(path), bits);
}

// A delete through any pointer runs the segment's destructor and gives its
// block, of its own class's size, back to the pool once.
TEST(SegmentPoolDeleteTest, EveryWayOfDeletingGivesTheBlockBackOnce) {
  struct Way {
    const char* name;
    void (*drop)(SegmentPtr);
  };
  const Way ways[] = {
      {"segment pointer", [](SegmentPtr p) { p.reset(); }},
      {"record base", [](SegmentPtr p) { std::unique_ptr<SerializablePolymorphic> base(p.release()); }},
      {"own class", [](SegmentPtr p) { std::unique_ptr<PSegmentArcMove> arc(static_cast<PSegmentArcMove*>(p.release())); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    SegmentPtr own = std::make_unique<PSegmentArcMove>(7, P(10, 0), Vector3{0, 0, 0}, Vector3{0, 0, 1}, 0);
    own->AddComment("freed with the segment");
    const std::size_t idle = segment_pool::IdleBytes();
    way.drop(std::move(own));
    EXPECT_EQ(segment_pool::IdleBytes(), idle + sizeof(PSegmentArcMove));
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The pool must not hide a cut path's segment used after its list let go of it.
TEST(SegmentPoolDeathTest, UseAfterTheListLetGoIsReported) {
  const auto useAfterLastHolder = [] {
    PartList list;
    if (!list.Build(ReadProgram(kPartWithHole))) return;
    const ProfileSegment* volatile segment = list.cutPath[2].get();
    list.Clear();
    volatile int32_t line = segment->line;
    (void)line;
  };
  EXPECT_DEATH(useAfterLastHolder(), "use-after-poison");
}
#endif

}  // namespace
