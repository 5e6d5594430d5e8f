#pragma once
// A program's parts as loaded (hole optimizer applied), from which the
// processed parts are copied: from then on they are only read (saved as the
// program's text, stored in the work file, drawn as outlines beside a wide
// kerf), so they are held packed, one small record a part (PackedParts.h),
// and nothing here hands out a node or walks them as a tree. A caller that
// needs a tree asks for one by name (Unpack).
//
// Thread-safety: no lock; filled and changed on the thread that owns the
// program. Once filled, any number of threads may read it.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "parts/PackedParts.h"
#include "parts/PartList.h"
#include "parts/Profile.h"

class InputArchive;
class OutputArchive;

class LoadedParts {
 public:
  LoadedParts() = default;
  LoadedParts(const LoadedParts&) = delete;
  LoadedParts& operator=(const LoadedParts&) = delete;

  // Builds the parts from the program, taking its segments (see
  // PartList::Build), and applies the hole optimizer when holes says so.
  // Then processed is made a copy of them (new ids, no cut path, as any
  // copy of a PartList), each part packed here as soon as its copy is
  // made, so the parts are never held unpacked twice. areas receives what
  // Build gives for the processed parts' kerf. False when the build fails:
  // processed is left alone and the parts built so far are kept.
  struct HoleOptimizer {
    bool enabled = false;
    float maxHoleSize = 0;  // mm
    float speed = 0;        // percent of the cutting feed
  };
  [[nodiscard]] bool Build(Profile&& program, const HoleOptimizer& holes, std::vector<KnownArea>& areas,
                           PartList& processed);
  // The tree's parts, packed, their ids kept, with its root's own fields,
  // preamble and cut path; tree is given what this held in their place.
  // With copy, copy is first made a copy of the parts as Build makes
  // processed one.
  void Take(PartList& tree, PartList* copy = nullptr);

  // Records in the order of a walk that puts each part before its children.
  const PackedPartList& Parts() const { return parts; }
  // The program's segments before its first torch-on.
  const Profile& Preamble() const { return list.preamble; }
  // Empty but for a restored work file's, which is kept as it was stored: a
  // save and the work file otherwise make the path from the parts.
  const Profile& StoredCutPath() const { return list.cutPath; }

  // The cut path and the program's text as PartList makes them of its parts
  // (see there); a part is made again from its record at a time.
  void MakeCutPath(Profile::SegmentList& path) const;
  std::size_t CutPathSize() const;
  bool PutCutPath(const std::function<bool(SegmentPtr)>& put) const;
  bool AppendGCodeOfParts(std::string& out, std::size_t blockBytes = kWholeText,
                          const std::function<bool(std::string&)>& takeBlock = {}) const;

  // The parts made again into a tree for a caller that needs one, every id
  // kept, the root's too: into takes them with the preamble and cut path,
  // and this is left empty, as Clear leaves it.
  void Unpack(PartList& into);

  void Clear();
  void SwapWith(LoadedParts& other) noexcept;

 private:
  friend void Save(OutputArchive& archive, const LoadedParts& parts);
  friend void Load(InputArchive& archive, LoadedParts& parts);
  friend void SaveTree(OutputArchive& archive, const LoadedParts& parts);
  // Packs the parts list holds, their ids kept; with copy, each as soon as
  // copy's copy of it is made.
  void Pack(PartList* copy);

  // The root's own fields, the preamble and a restored cut path; the parts
  // themselves only while they are built.
  PartList list;
  PackedPartList parts;  // the root's children, packed
};
