#pragma once
// The parts of a list that is only read from now on (a program's parts as
// loaded, once its processed parts are copied from them), held as one record
// a part in place of a tree of nodes. A node with its three profiles and its
// child list takes about 290 bytes before its first segment, and each
// segment about a hundred more; a record takes 128 bytes and its segments a
// few bytes each (PackedSegments). A loaded program has a node per part and
// hole, so this is most of what its parts as loaded hold.
//
// The records lie in the order of a walk that puts each part before its
// children, and each counts the parts below it, so that a walk can step
// over a part's subtree or visit it as the tree would. Reading a record
// never makes a Profile (which would draw an id): its segments are made
// again into plain lists.
//
// Thread rule: records are plain data; any number of threads may read them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "parts/PackedSegments.h"
#include "parts/Profile.h"

class PartTreeNode;

struct PackedPart {
  PackedPart() : closed(false), leadInClosed(false), leadOutClosed(false), enabled(true), leadInEnabled(true),
                 leadOutEnabled(true), partEnabled(true) {}
  // The node's own fields (not its children), its segments packed; the
  // node's three lists are emptied and their room given back.
  static PackedPart Take(PartTreeNode& node);

  // The sizes of the part's lists, read without unpacking them.
  std::size_t LeadInSize() const { return ListSize(0); }
  std::size_t ContourSize() const { return ListSize(1); }
  std::size_t LeadOutSize() const { return ListSize(2); }
  // The part's lead-in, contour and lead-out made again into the lists
  // given (their contents replaced).
  void Unpack(Profile::SegmentList& in, Profile::SegmentList& contour, Profile::SegmentList& out) const;
  // The node the record was taken from, its ids as given: the record's own
  // when keepIds, else the ones the node drew (children are not made).
  void Restore(PartTreeNode& node, bool keepIds) const;
  // What the node's IsEnabled gave: the part and its profile both enabled.
  bool IsEnabled() const { return partEnabled && enabled; }

  PackedSegments segments;  // lead-in, contour, lead-out
  std::string name;
  Rect bounds;  // the contour profile's
  Rect leadInBounds;
  Rect leadOutBounds;
  Rect box;  // the node's, its children's boxes included
  int32_t id = -1;  // the contour profile's, which names the part
  int32_t leadInId = -1;
  int32_t leadOutId = -1;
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

 private:
  std::size_t ListSize(std::size_t list) const { return segments.empty() ? 0 : segments.ListSize(list); }
};

using PackedPartList = std::vector<PackedPart>;

// Calls visit(part) for every part of the list below first that has a
// contour segment, children before their parent, as a part tree's walk in
// the same order visits its nodes; with cutOrder, a part whose partEnabled
// is off is passed over with its subtree and a disabled contour is not
// visited. Stops, false, as soon as visit returns false.
template <class Visit>
bool VisitPackedParts(const PackedPartList& parts, std::size_t first, std::size_t last, bool cutOrder,
                      Visit&& visit) {
  for (std::size_t i = first; i < last; i += 1 + parts[i].descendants) {
    const PackedPart& part = parts[i];
    if (cutOrder && !part.partEnabled) continue;
    if (!VisitPackedParts(parts, i + 1, i + 1 + part.descendants, cutOrder, visit)) return false;
    if (part.ContourSize() == 0) continue;
    if (cutOrder && !part.enabled) continue;
    if (!visit(part)) return false;
  }
  return true;
}
