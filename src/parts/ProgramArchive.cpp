#include "parts/ProgramArchive.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "gcode/GcDOMArchive.h"
#include "parts/CncProgram.h"
#include "parts/LoadedParts.h"
#include "parts/PartList.h"
#include "parts/PartProfile.h"
#include "parts/PartTree.h"
#include "parts/Profile.h"
#include "parts/WorkOptions.h"

namespace {

// The fewest bytes a stored profile and a stored node take: a count is
// checked against them before a list grows.
constexpr std::size_t kMinProfileBytes = 4 + 1 + 16 + 1 + 4;
constexpr std::size_t kMinNodeBytes = 3 * kMinProfileBytes + 4 + 4 + 16 + 4 + 1;

template <class Archive, class Options>
void WorkOptionsFields(Archive& archive, Options& o) {
  archive(o.MachineMode, o.ThcEnabled, o.SetPointVoltage, o.PierceHeight, o.PierceTime, o.CuttingHeight,
          o.TorchOffDistance, o.OxyCutPreHeatTime, o.OxyCutPreHeatHeight, o.OxyCutPierceTime,
          o.OxyCutPierceHeight, o.OxyCutCuttingHeight, o.HoleOptimizerEnabled, o.HoleOptimizerMaxHoleSize,
          o.HoleOptimizerSpeed, o.TouchSensorEnabled, o.TouchOptimizeEnable, o.TouchMaximumDistance,
          o.KerfEnable, o.Kerf, o.CuttingFeedRate);
}

// The object seen as its base class B, const when the object is.
template <class B, class T>
auto& AsBase(T& object) {
  if constexpr (std::is_const_v<T>) {
    return static_cast<const B&>(object);
  } else {
    return static_cast<B&>(object);
  }
}

template <class Archive, class Box>
void BoxFields(Archive& archive, Box& box) {
  archive(box.min.x, box.min.y, box.max.x, box.max.y);
}

// A profile's fields. The enabled flag and the id pass through the caller's
// variables: saving reads the profile's own flag (a part tree node widens
// IsEnabled by its part flag), loading sets it afterwards.
template <class Archive, class P, class Flag, class Id>
void ProfileFields(Archive& archive, P& profile, Flag& enabled, Id& id) {
  archive(AsBase<Profile::SegmentList>(profile), profile.closed);
  BoxFields(archive, profile.bounds);
  archive(enabled, id);
}

// The part type is kept as an int32; a value outside the known types is a
// damaged file, since the type decides how a contour is turned and offset.
void PartTypeField(OutputArchive& archive, const int32_t& type) { archive(type); }
void PartTypeField(InputArchive& archive, int32_t& type) {
  PartType read = PartOpen;
  EnumField(archive, read, PartOpen, PartHole, "part type");
  type = read;
}

// The children's count. Loading checks it against the bytes left before
// making the children, so a damaged count cannot exhaust memory.
void ChildCountField(OutputArchive& archive, const std::list<PartTreeNode>& children) {
  archive(static_cast<uint32_t>(children.size()));
}
void ChildCountField(InputArchive& archive, std::list<PartTreeNode>& children) {
  uint32_t count = 0;
  archive(count);
  if (static_cast<uint64_t>(count) * kMinNodeBytes > archive.Remaining()) {
    ThrowInputTooShort();
  }
  children.clear();
  children.resize(count);
}

void FlagField(OutputArchive& archive, const std::atomic<bool>& flag) { archive(flag.load()); }
void FlagField(InputArchive& archive, std::atomic<bool>& flag) {
  bool value = true;
  archive(value);
  flag.store(value);
}

// A part's contour: a node's own profile, or a packed part's.
template <class Node>
auto& ContourOf(Node& node) {
  return AsBase<Profile>(node);
}
const PackedProfileFields& ContourOf(const PackedPartFields& part) { return part.contour; }

// A part's own fields: profile, name, type, leads, box; the one list of
// them that a node read or written and a packed part written all follow,
// and through which the parts as loaded are made again into a tree.
template <class Archive, class Part>
void OwnFields(Archive& archive, Part& part) {
  archive(ContourOf(part), part.name);
  PartTypeField(archive, part.type);
  archive(part.leadIn, part.leadOut);
  BoxFields(archive, part.box);
}

template <class Archive, class Node>
void NodeFields(Archive& archive, Node& node, int depth);

template <class Archive, class Node>
void ChildrenFields(Archive& archive, Node& node, int depth) {
  ChildCountField(archive, node.children);
  for (auto& child : node.children) {
    NodeFields(archive, child, depth + 1);
  }
}

template <class Archive, class Node>
void PartEnabledField(Archive& archive, Node& node) {
  FlagField(archive, node.partEnabled);
}

// A packed part as the node it was taken from writes itself: the file does
// not tell the two apart. Its segments are made again a part at a time, over
// those of the part before in room.
struct PackedNode {
  const PackedPartList& parts;
  std::size_t at;
  std::array<Profile::SegmentList, 3>& room;
};

void OwnFields(OutputArchive& archive, const PackedNode& node) {
  const PackedPartFields fields = node.parts.Fields(node.parts[node.at], &node.room);
  OwnFields(archive, fields);
}

// The child count and the children of the packed parts right below the one
// at parent.
void PackedChildrenFields(OutputArchive& archive, const PackedPartList& parts, std::size_t parent,
                          std::array<Profile::SegmentList, 3>& room, int depth) {
  uint32_t count = 0;
  (void)parts.ForEachChild(parent, [&count](std::size_t) {
    ++count;
    return true;
  });
  archive(count);
  (void)parts.ForEachChild(parent, [&](std::size_t i) {
    const PackedNode child{parts, i, room};
    NodeFields(archive, child, depth + 1);
    return true;
  });
}

void ChildrenFields(OutputArchive& archive, const PackedNode& node, int depth) {
  PackedChildrenFields(archive, node.parts, node.at, node.room, depth);
}

void PartEnabledField(OutputArchive& archive, const PackedNode& node) {
  archive(static_cast<bool>(node.parts[node.at].partEnabled));
}

// The root of packed parts: a node of its own, its children packed.
struct PackedRoot {
  const PartTreeNode& root;
  const PackedPartList& parts;
  std::array<Profile::SegmentList, 3>& room;
};

void OwnFields(OutputArchive& archive, const PackedRoot& node) { OwnFields(archive, node.root); }

void ChildrenFields(OutputArchive& archive, const PackedRoot& node, int depth) {
  PackedChildrenFields(archive, node.parts, PackedPartList::kTop, node.room, depth);
}

void PartEnabledField(OutputArchive& archive, const PackedRoot& node) { PartEnabledField(archive, node.root); }

// Own fields, children, part enabled: written once for a node, a packed
// part and the root of packed parts. Loading refuses a tree nested deeper
// than kMaxStoredPartDepth before the stack could run out; saving writes
// any depth.
template <class Archive, class Node>
void NodeFields(Archive& archive, Node& node, int depth) {
  if constexpr (std::is_same_v<Archive, InputArchive>) {
    if (depth > kMaxStoredPartDepth) {
      throw std::runtime_error("Part tree nested too deep.");
    }
  }
  OwnFields(archive, node);
  ChildrenFields(archive, node, depth);
  PartEnabledField(archive, node);
}

// A list's cut path; parts that keep none store the one they make, under
// the path's own flags and id: the fields of ProfileFields, with the made
// segments in place of the path's own (no Profile is made: it would draw a
// new id). The made path is written a segment at a time as a list of them
// is: on a large nest it would take as much memory as the parts.
template <class Parts>
void CutPathFields(OutputArchive& archive, const Profile& cutPath, const Parts& parts) {
  if (!cutPath.empty()) {
    archive(cutPath);
    return;
  }
  const std::size_t count = parts.CutPathSize();
  archive(static_cast<uint32_t>(count));
  std::size_t written = 0;
  (void)parts.PutCutPath([&](SegmentPtr segment) {
    archive(segment);
    ++written;
    return true;
  });
  // The count went out first: a path of another length would shift every
  // field after it.
  if (written != count) {
    throw std::logic_error("The cut path made does not have the length counted.");
  }
  archive(cutPath.closed);
  BoxFields(archive, cutPath.bounds);
  archive(cutPath.Profile::IsEnabled(), cutPath.Id());
}
void CutPathFields(InputArchive& archive, Profile& cutPath, const PartList&) { archive(cutPath); }

template <class Archive, class List>
void PartListFields(Archive& archive, List& list) {
  NodeFields(archive, AsBase<PartTreeNode>(list), 0);
  archive(list.preamble);
  CutPathFields(archive, list.cutPath, list);
}

// The document, both part lists, then the numbers.
template <class Archive, class Program>
void ProgramFields(Archive& archive, Program& p) {
  archive(p.document, p.source, p.processed);
  archive(p.workFileValue, p.reverse, p.cursor, p.kerf, p.rotation, p.holeOptimizerEnabled,
          p.holeOptimizerMaxHoleSize, p.holeOptimizerSpeed);
  for (auto& value : p.transform.m) {
    archive(value);
  }
}

}  // namespace

void Save(OutputArchive& archive, const WorkOptions& options) { WorkOptionsFields(archive, options); }

void Load(InputArchive& archive, WorkOptions& options) { WorkOptionsFields(archive, options); }

void Save(OutputArchive& archive, const Profile& profile) {
  const bool enabled = profile.Profile::IsEnabled();
  const int32_t id = profile.Id();
  ProfileFields(archive, profile, enabled, id);
}

void Load(InputArchive& archive, Profile& profile) {
  bool enabled = true;
  ProfileFields(archive, profile, enabled, profile.id);
  profile.Profile::SetEnabled(enabled);
}

void Save(OutputArchive& archive, const PackedProfileFields& profile) {
  archive(*profile.segments, profile.closed);
  BoxFields(archive, profile.bounds);
  archive(profile.enabled, profile.id);
}

void Save(OutputArchive& archive, const PartTreeNode& node) { NodeFields(archive, node, 0); }

void Load(InputArchive& archive, PartTreeNode& node) { NodeFields(archive, node, 0); }

void Save(OutputArchive& archive, const PartList& list) { PartListFields(archive, list); }

// Written as the same list unpacked would write itself: the file does not
// tell the two apart.
void Save(OutputArchive& archive, const LoadedParts& loaded) {
  SaveTree(archive, loaded);
  archive(loaded.list.preamble);
  CutPathFields(archive, loaded.list.cutPath, loaded);
}

void SaveTree(OutputArchive& archive, const LoadedParts& loaded) {
  std::array<Profile::SegmentList, 3> room;
  const PackedRoot root{loaded.list, loaded.parts, room};
  NodeFields(archive, root, 0);
}

void Load(InputArchive& archive, LoadedParts& loaded) {
  PartListFields(archive, loaded.list);
  loaded.Pack(nullptr);
}

void Load(InputArchive& archive, PartList& list) { PartListFields(archive, list); }

void SaveProgram(OutputArchive& archive, const CncProgram& program) { ProgramFields(archive, program); }

void LoadProgram(InputArchive& archive, CncProgram& program) { ProgramFields(archive, program); }

void AdoptProgram(CncProgram& live, CncProgram& decoded) {
  std::swap(live.document, decoded.document);
  live.source.SwapWith(decoded.source);
  live.processed.SwapWith(decoded.processed);
  std::swap(live.workFileValue, decoded.workFileValue);
  std::swap(live.reverse, decoded.reverse);
  std::swap(live.cursor, decoded.cursor);
  std::swap(live.kerf, decoded.kerf);
  std::swap(live.rotation, decoded.rotation);
  std::swap(live.holeOptimizerEnabled, decoded.holeOptimizerEnabled);
  std::swap(live.holeOptimizerMaxHoleSize, decoded.holeOptimizerMaxHoleSize);
  std::swap(live.holeOptimizerSpeed, decoded.holeOptimizerSpeed);
  std::swap(live.transform, decoded.transform);
  std::swap(live.segmentIndex, decoded.segmentIndex);
  live.estimator.Plan(Profile());
}
