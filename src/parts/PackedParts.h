#pragma once
// The parts of a list that is only read from now on (a program's parts as
// loaded, once its processed parts are copied from them), held as one small
// record a part in place of a tree of nodes. A node with its three profiles
// and its child list takes about 290 bytes before its first segment, and
// each segment about a hundred more; a record takes 48 bytes, its segments
// a few bytes each (PackedSegments), and its name and the fields that
// usually follow from the others (the leads' ids and boxes, the node's box)
// a few more bytes in the list's own store. A loaded program has a node per
// part and hole, so this is most of what its parts as loaded hold.
//
// The records lie in the order of a walk that puts each part before its
// children, and each counts the parts below it, so that a walk can step
// over a part's subtree or visit it as the tree would. Reading a record
// never makes a Profile (which would draw an id): its segments are made
// again into plain lists.
//
// Thread rule: once filled, the list is only read; any number of threads
// may read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "parts/PackedSegments.h"
#include "parts/Profile.h"

class PartTreeNode;

struct PackedPart {
  PackedPart()
      : closed(false), leadInClosed(false), leadOutClosed(false), enabled(true), leadInEnabled(true),
        leadOutEnabled(true), partEnabled(true), ownLeadIds(false), ownLeadBounds(false), ownBox(false) {}

  // The sizes of the part's lists, read without unpacking them.
  std::size_t LeadInSize() const { return ListSize(0); }
  std::size_t ContourSize() const { return ListSize(1); }
  std::size_t LeadOutSize() const { return ListSize(2); }
  // The part's lead-in, contour and lead-out made again into the lists
  // given (their contents replaced).
  void Unpack(Profile::SegmentList& in, Profile::SegmentList& contour, Profile::SegmentList& out) const;
  // What the node's IsEnabled gave: the part and its profile both enabled.
  bool IsEnabled() const { return partEnabled && enabled; }

  PackedSegments segments;  // lead-in, contour, lead-out
  Rect bounds;              // the contour profile's
  int32_t id = -1;          // the contour profile's, which names the part
  int32_t type = 0;
  // Parts below this one; they follow it, each before its own children.
  uint32_t descendants = 0;
  bool closed : 1;
  bool leadInClosed : 1;
  bool leadOutClosed : 1;
  bool enabled : 1;  // the contour profile's own flag
  bool leadInEnabled : 1;
  bool leadOutEnabled : 1;
  bool partEnabled : 1;  // the node's: the part with everything below it
  // Which fields differ from what usually follows and are stored: the
  // leads' ids (else the part's id plus 1 and 2), the leads' boxes (else
  // empty) and the node's box (else the contour's).
  bool ownLeadIds : 1;
  bool ownLeadBounds : 1;
  bool ownBox : 1;
  // Where the part's name and own fields start in its list's store.
  uint64_t storedAt = 0;

 private:
  std::size_t ListSize(std::size_t list) const { return segments.empty() ? 0 : segments.ListSize(list); }
};

// A profile of a packed part, read as the node's profile it was taken from
// would be; its segments are made again only into lists of the caller's.
struct PackedProfileFields {
  const Profile::SegmentList* segments = nullptr;  // null unless asked for
  bool closed = false;
  Rect bounds;
  bool enabled = true;
  int32_t id = -1;
};

// Every field of a packed part, named as the node's that it was taken from
// (the contour's are the node's own profile's), so that the work file reads
// both through one list of fields.
struct PackedPartFields {
  PackedProfileFields contour;
  std::string name;
  int32_t type = 0;
  PackedProfileFields leadIn;
  PackedProfileFields leadOut;
  Rect box;  // the node's, its children's boxes included
};

class PackedPartList {
 public:
  std::size_t size() const { return parts.size(); }
  bool empty() const { return parts.empty(); }
  const PackedPart& operator[](std::size_t i) const { return parts[i]; }
  std::vector<PackedPart>::const_iterator begin() const { return parts.begin(); }
  std::vector<PackedPart>::const_iterator end() const { return parts.end(); }
  void swap(PackedPartList& other) noexcept;

  // The place of the parts' common parent, which holds no record.
  static constexpr std::size_t kTop = static_cast<std::size_t>(-1);
  // each(place) for every part right below the part at parent (kTop: the
  // top-level parts), in order; false as soon as each returns false.
  template <class Each>
  bool ForEachChild(std::size_t parent, Each&& each) const {
    const std::size_t first = parent == kTop ? 0 : parent + 1;
    const std::size_t last = parent == kTop ? parts.size() : parent + 1 + parts[parent].descendants;
    for (std::size_t i = first; i < last; i += 1 + parts[i].descendants) {
      if (!each(i)) return false;
    }
    return true;
  }

  // Room for that many parts, so that the list is not moved as it grows.
  void Reserve(std::size_t count);
  // Appends the node's own part (not its children), its segments packed;
  // the node's three lists are emptied and their room given back. Returns
  // the part's place.
  std::size_t Take(PartTreeNode& node);
  void SetDescendants(std::size_t at, uint32_t descendants) { parts[at].descendants = descendants; }
  // Gives back the room left over once every part is in.
  void Trim();

  // The part's fields; with room, its lead-in, contour and lead-out are
  // made again there (their contents replaced) and the fields point at them.
  PackedPartFields Fields(const PackedPart& part, std::array<Profile::SegmentList, 3>* room = nullptr) const;

 private:
  std::vector<PackedPart> parts;
  // Each part's name, then those of its fields that it stores.
  std::string stored;
};
