#include "parts/PackedParts.h"

#include "parts/PartTree.h"

PackedPart PackedPart::Take(PartTreeNode& node) {
  PackedPart part;
  if (!node.leadIn.empty() || !node.empty() || !node.leadOut.empty()) part.segments = PackPartSegments(node);
  // The lists' room goes too: the node is dropped only once its whole
  // subtree is packed.
  Profile::SegmentList().swap(node.leadIn);
  Profile::SegmentList().swap(node);
  Profile::SegmentList().swap(node.leadOut);
  part.name = node.name;
  part.bounds = node.bounds;
  part.leadInBounds = node.leadIn.bounds;
  part.leadOutBounds = node.leadOut.bounds;
  part.box = node.box;
  part.id = node.Id();
  part.leadInId = node.leadIn.Id();
  part.leadOutId = node.leadOut.Id();
  part.type = node.type;
  part.closed = node.closed;
  part.leadInClosed = node.leadIn.closed;
  part.leadOutClosed = node.leadOut.closed;
  part.enabled = node.Profile::IsEnabled();
  part.leadInEnabled = node.leadIn.IsEnabled();
  part.leadOutEnabled = node.leadOut.IsEnabled();
  part.partEnabled = node.partEnabled.load();
  return part;
}

void PackedPart::Unpack(Profile::SegmentList& in, Profile::SegmentList& contour, Profile::SegmentList& out) const {
  if (segments.empty()) {
    in.clear();
    contour.clear();
    out.clear();
    return;
  }
  segments.Unpack({&in, &contour, &out});
}

void PackedPart::Restore(PartTreeNode& node, bool keepIds) const {
  Unpack(node.leadIn, node, node.leadOut);
  node.name = name;
  node.type = type;
  node.bounds = bounds;
  node.leadIn.bounds = leadInBounds;
  node.leadOut.bounds = leadOutBounds;
  node.box = box;
  node.closed = closed;
  node.leadIn.closed = leadInClosed;
  node.leadOut.closed = leadOutClosed;
  // The profile's own flag, then the part's: a node's SetEnabled also sets
  // partEnabled when it has no children yet.
  node.Profile::SetEnabled(enabled);
  node.leadIn.SetEnabled(leadInEnabled);
  node.leadOut.SetEnabled(leadOutEnabled);
  node.partEnabled = partEnabled;
  if (keepIds) {
    node.id = id;
    node.leadIn.id = leadInId;
    node.leadOut.id = leadOutId;
  }
}
