#include "parts/ProgramArchive.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "gcode/GcDOMArchive.h"
#include "parts/CncProgram.h"
#include "parts/PartList.h"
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

template <class Archive, class Box>
void BoxFields(Archive& archive, Box& box) {
  archive(box.min.x, box.min.y, box.max.x, box.max.y);
}

// A node's fields between its own profile and its children.
template <class Archive, class Node>
void NodeMiddleFields(Archive& archive, Node& node) {
  archive(node.name, node.type, node.leadIn, node.leadOut);
  BoxFields(archive, node.box);
}

// The numbers after the two part lists.
template <class Archive, class Program>
void ProgramNumberFields(Archive& archive, Program& p) {
  archive(p.workFileValue, p.reverse, p.cursor, p.kerf, p.rotation, p.holeOptimizerEnabled,
          p.holeOptimizerMaxHoleSize, p.holeOptimizerSpeed);
  for (auto& value : p.transform.m) {
    archive(value);
  }
}

void LoadNode(InputArchive& archive, PartTreeNode& node, int depth) {
  if (depth > kMaxStoredPartDepth) {
    throw std::runtime_error("Part tree nested too deep.");
  }
  archive(static_cast<Profile&>(node));
  NodeMiddleFields(archive, node);
  uint32_t count = 0;
  archive(count);
  if (static_cast<uint64_t>(count) * kMinNodeBytes > archive.Remaining()) {
    ThrowInputTooShort();
  }
  node.children.clear();
  for (uint32_t i = 0; i < count; ++i) {
    LoadNode(archive, node.children.emplace_back(), depth + 1);
  }
  bool enabled = true;
  archive(enabled);
  node.partEnabled.store(enabled);
}

void SwapNodes(PartTreeNode& a, PartTreeNode& b) noexcept {
  a.Profile::SwapWith(b);
  std::swap(a.name, b.name);
  std::swap(a.type, b.type);
  a.leadIn.SwapWith(b.leadIn);
  a.leadOut.SwapWith(b.leadOut);
  std::swap(a.box, b.box);
  a.children.swap(b.children);
  const bool enabled = a.partEnabled.load();
  a.partEnabled.store(b.partEnabled.load());
  b.partEnabled.store(enabled);
}

void SwapPartLists(PartList& a, PartList& b) noexcept {
  SwapNodes(a, b);
  a.preamble.SwapWith(b.preamble);
  a.cutPath.SwapWith(b.cutPath);
}

}  // namespace

void Save(OutputArchive& archive, const WorkOptions& options) { WorkOptionsFields(archive, options); }

void Load(InputArchive& archive, WorkOptions& options) { WorkOptionsFields(archive, options); }

void Save(OutputArchive& archive, const Profile& profile) {
  archive(static_cast<const Profile::SegmentList&>(profile), profile.closed);
  BoxFields(archive, profile.bounds);
  // The profile's own flag: a part tree node widens IsEnabled by its part flag.
  archive(profile.Profile::IsEnabled(), profile.Id());
}

void Load(InputArchive& archive, Profile& profile) {
  archive(static_cast<Profile::SegmentList&>(profile), profile.closed);
  BoxFields(archive, profile.bounds);
  bool enabled = true;
  archive(enabled, profile.id);
  profile.Profile::SetEnabled(enabled);
}

void Save(OutputArchive& archive, const PartTreeNode& node) {
  archive(static_cast<const Profile&>(node));
  NodeMiddleFields(archive, node);
  archive(static_cast<uint32_t>(node.children.size()));
  for (const PartTreeNode& child : node.children) {
    archive(child);
  }
  archive(node.partEnabled.load());
}

void Load(InputArchive& archive, PartTreeNode& node) { LoadNode(archive, node, 0); }

void Save(OutputArchive& archive, const PartList& list) {
  archive(static_cast<const PartTreeNode&>(list), list.preamble, list.cutPath);
}

void Load(InputArchive& archive, PartList& list) {
  archive(static_cast<PartTreeNode&>(list), list.preamble, list.cutPath);
}

void SaveProgram(OutputArchive& archive, const CncProgram& program) {
  SaveGcDOM(archive, program.document);
  archive(program.source, program.processed);
  ProgramNumberFields(archive, program);
}

void LoadProgram(InputArchive& archive, CncProgram& program) {
  LoadGcDOM(archive, program.document);
  archive(program.source, program.processed);
  ProgramNumberFields(archive, program);
}

void AdoptProgram(CncProgram& live, CncProgram& decoded, const MachineParameters& parameters) {
  std::swap(live.document, decoded.document);
  SwapPartLists(live.source, decoded.source);
  SwapPartLists(live.processed, decoded.processed);
  std::swap(live.workFileValue, decoded.workFileValue);
  std::swap(live.reverse, decoded.reverse);
  std::swap(live.cursor, decoded.cursor);
  std::swap(live.kerf, decoded.kerf);
  std::swap(live.rotation, decoded.rotation);
  std::swap(live.holeOptimizerEnabled, decoded.holeOptimizerEnabled);
  std::swap(live.holeOptimizerMaxHoleSize, decoded.holeOptimizerMaxHoleSize);
  std::swap(live.holeOptimizerSpeed, decoded.holeOptimizerSpeed);
  std::swap(live.transform, decoded.transform);
  live.UpdateBounds();
  live.EstimateRunTime(parameters);
}
