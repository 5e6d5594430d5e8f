#pragma once
// The part list turns a whole program, held as one Profile, into parts and
// back into the path the machine runs. It cuts the program at its torch
// switches into parts, separates each part's lead-in, contour and lead-out,
// files the parts in the containment tree, and builds the cut path: for every
// enabled part, in tree order, a rapid move to its pierce point followed by
// its lead-in, contour and lead-out. Every processing step (kerf, hole
// optimizer, leads, reordering) changes the parts and rebuilds the cut path.
//
// In the cut path every segment's line number is the profile id of the part
// it belongs to; the motion controller reports that number back while it cuts.
//
// Thread-safety: no lock. ApplyKerf offsets the parts on worker threads, one
// part per iteration, and returns only when all have finished; everything
// else runs on the caller's thread. The enabled flags may be written by the
// controller's thread while others read them (see PartTree).

#include <iosfwd>
#include <string>
#include <vector>

#include "parts/PartProfile.h"
#include "parts/PartTree.h"
#include "parts/Profile.h"

struct LeadIn;
struct LeadOut;

class PartList : public PartTree {
 public:
  PartList() = default;
  // Field by field: the root's part, box, children (deep copies, new ids),
  // partEnabled, preamble and cut path. The copied cut path still names the
  // other list's part ids: call BuildCutPath before it is run.
  PartList(const PartList& other);
  PartList& operator=(const PartList& other);
  ~PartList() override = default;

  // Builds the parts and the cut path from the program. False when a torch-on
  // occurs while a part is open: the parts finished so far stay in the tree
  // and no cut path is built.
  [[nodiscard]] bool Build(const Profile& program);
  // Separates a part's lead-in, contour and lead-out: the contour is the
  // closed loop from the last point that the path comes back to; without
  // one, everything between the first and the last segment (open).
  static void SplitPart(PartProfile& part);
  // Offsets every part by the kerf in a parallel loop, then rebuilds the cut
  // path. All or nothing: when any part fails, no part changes, the cut path
  // stays as it was, and the result names the first failing part.
  KerfResult ApplyKerf(float kerf);
  // Slows small round holes down to speed percent of the cutting feed, then
  // rebuilds the cut path.
  void ApplyHoleOptimizer(float maxHoleSize, float speed);
  // Gives outer contours and holes their leads, then rebuilds the cut path.
  // A part whose contour gives the lead no contact keeps the leads it had.
  void ApplyLeads(LeadIn leadIn, LeadOut leadOut);
  // optimise: orders the children of every node; then sets types and
  // directions and rebuilds the cut path.
  void Reorder(bool optimise);
  void BuildCutPath();
  // Empties the preamble, the cut path and the tree.
  void Clear();
  // The preamble, then the cut path, one block per line (each after its
  // comment lines); "G91.1" before the first arc.
  std::ostream& WriteGCode(std::ostream& out) const;

  // Every node with at least one contour segment, in post-order (children in
  // list order before their parent); disabled nodes included.
  std::vector<PartTreeNode*> AllNodes();
  // As AllNodes, leaving out nodes whose partEnabled is false together with
  // their subtrees, and nodes whose own enabled flag is false.
  std::vector<PartTreeNode*> CutOrderNodes();

  Profile preamble;  // the program's segments before its first torch-on
  Profile cutPath;   // the path the machine runs; open
};
