#pragma once
// Splits one program (a single Profile) into parts and joins them again into
// the path the machine runs. A part starts where the torch turns on and ends
// where it turns off; each is split into lead-in, contour and lead-out and
// placed in the containment tree. The cut path visits the enabled parts in
// tree order: rapid to the pierce point, then lead-in, contour, lead-out.
// Every processing step (kerf, hole
// optimizer, leads, reordering) changes the parts and rebuilds the cut path.
//
// Cut-path segments carry their part's profile id in the line-number field:
// the board echoes that field while cutting, which tells us the current part.
// The cut path owns its segments: a step that changes a part changes the path
// only when the path is rebuilt (every step rebuilds it, or defers that to
// BuildCutPath).
//
// Thread-safety: no lock. ApplyKerf offsets the parts on worker threads, one
// part per iteration, and ApplyLeads fits the leads of a list of many parts on
// the same worker threads, one part with its holes at a time; both return only
// when all have finished. Everything else runs on the caller's thread. The enabled
// flags may be written by the controller's thread while others read them (see
// PartTree).

#include <atomic>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "parts/PackedParts.h"
#include "parts/PartProfile.h"
#include "parts/PartTree.h"
#include "parts/Profile.h"

struct LeadIn;
struct LeadOut;

// A cut-path segment is only copied (or kept) and boxed, far less work than
// its contour's kerf or lead: a path is made side by side only from this many
// segments, so that a drawing of a few hundred parts, whose kerf and leads
// stay on the calling thread, starts no worker threads for its path either.
inline constexpr std::size_t kSideBySideCutPathSegments = 4 * kSideBySideSegments;

// A block size no text reaches: AppendGCodeOfParts writes it in one piece.
inline constexpr std::size_t kWholeText = std::numeric_limits<std::size_t>::max();

// Whether a processing step rebuilds the cut path at its end. A sequence of
// steps whose intermediate paths nobody reads defers all but the last (or
// calls BuildCutPath itself): on a large nest each rebuild clones every
// segment of every part.
enum class CutPathRebuild { Now, Deferred };

// A contour whose lead-in or lead-out could not be fitted at all: it keeps
// the lead it had, and the operator should look at it.
struct LeadWarning {
  std::string part;    // the part's name
  Point position;      // where its contour starts, in program coordinates (mm)
  std::string detail;  // which lead, and why
};

class PartList : public PartTree {
 public:
  PartList() = default;
  // Field by field: the root's part, box, children (deep copies, new ids),
  // partEnabled and preamble. The cut path is left empty, not copied: other's
  // names other's part ids. Call BuildCutPath before the copy is run.
  PartList(const PartList& other);
  PartList& operator=(const PartList& other);
  // The same as the assignment, with other's parts packed onto into as they
  // are copied (see PartTreeNode::PackOriginal): other is left with its root
  // alone.
  void AssignPartsPackingOriginal(PartList& other, PackedPartList& into);
  // Exchanges the parts, preamble and cut path with other's, moving no segment.
  void SwapWith(PartList& other) noexcept;
  ~PartList() override = default;

  // Builds the parts and the cut path from the program. False when a torch-on
  // occurs while a part is open: the parts finished so far stay in the tree
  // and no cut path is built. False too when the cancel flag is found set
  // (it is looked at between parts): the list is then left empty.
  [[nodiscard]] bool Build(const Profile& program, const std::atomic<bool>* cancel = nullptr,
                           CutPathRebuild rebuild = CutPathRebuild::Now);
  // The same, taking the program's segments instead of copying them: the
  // program is left with empty places. With boxes Current the program's
  // segments hold their refreshed boxes already (as ProfileFromGcDOM leaves
  // them). areas, when given, receives the SignedArea of every node's
  // contour that the build worked out, in AllNodes order, for ApplyKerf of
  // an unchanged copy of the parts.
  [[nodiscard]] bool Build(Profile&& program, const std::atomic<bool>* cancel = nullptr,
                           CutPathRebuild rebuild = CutPathRebuild::Now, SegmentBoxes boxes = SegmentBoxes::Stale,
                           std::vector<KnownArea>* areas = nullptr);
  // Separates a part's lead-in, contour and lead-out: the contour is the
  // closed loop from the last point that the path comes back to; without
  // one, everything between the first and the last segment (open).
  static void SplitPart(PartProfile& part);
  // The same; room, an empty list, receives the list the part's segments
  // were held in (emptied, its room kept) for collecting the next part.
  static void SplitPart(PartProfile& part, Profile::SegmentList& room);
  // Offsets every part by the kerf in a parallel loop, then rebuilds the cut
  // path. A part that cannot be offset keeps its contour and is named in the
  // result; the others are offset all the same. The result lists every place
  // narrower than the kerf (left out, vanished, or divided into loops, which
  // are added as parts right after theirs).
  // areas: as Build gives them, for parts with the very contours Build
  // made (ignored when they do not count the parts).
  KerfResult ApplyKerf(float kerf, const std::vector<KnownArea>* areas = nullptr,
                       CutPathRebuild rebuild = CutPathRebuild::Now);
  // Slows small round holes down to speed percent of the cutting feed, then
  // rebuilds the cut path.
  void ApplyHoleOptimizer(float maxHoleSize, float speed, CutPathRebuild rebuild = CutPathRebuild::Now);
  // Gives outer contours and holes their leads, then rebuilds the cut path.
  // A lead that would start in the finished part or cross another contour
  // (the opposite wall of a narrow hole, a neighbouring hole, a part lying in
  // the hole) is shortened, then turned to another type, and at last left out
  // (the torch pierces on the contour). A part whose contour gives the lead no
  // contact keeps the leads it had, and the result names it.
  std::vector<LeadWarning> ApplyLeads(LeadIn leadIn, LeadOut leadOut,
                                      CutPathRebuild rebuild = CutPathRebuild::Now);
  // optimise: orders the children of every node (all or nothing: a set
  // cancel flag leaves the order as it was); then sets types and directions
  // and rebuilds the cut path.
  void Reorder(bool optimise, const std::atomic<bool>* cancel = nullptr, CutPathRebuild rebuild = CutPathRebuild::Now);
  // The cut path of the parts as they are, into path (its segments
  // replaced), made of copies only, leaving this list's own cut path and its
  // parts alone: the one way a caller makes a cut path. A cancel flag found
  // set leaves path empty and returns false (it is looked at before each
  // part's run of the path).
  bool MakeCutPath(Profile::SegmentList& path, const std::atomic<bool>* cancel = nullptr) const;
  // The same path a segment at a time, for a caller that writes it out:
  // its length, then each segment in order to put as a copy, dropped once
  // put returns, so the path is never held whole. False as soon as put
  // returns false.
  std::size_t CutPathSize() const;
  bool PutCutPath(const std::function<bool(SegmentPtr)>& put) const;
  // Makes this list's own cut path again, the path MakeCutPath makes. It is
  // no const function: a part's segment that fits the path as it is (its
  // start, to the bit, where the path stands) takes the part's id and a
  // fresh box as its copy does, so the parts read, and are saved, as the
  // path they make. The processing steps call it, and an owner after steps
  // it deferred. A give-up flag (may be null) found set before a part's run
  // of the path leaves the path empty and returns false.
  bool BuildCutPath(const std::atomic<bool>* giveUp = nullptr);
  // Empties the preamble, the cut path and the tree.
  void Clear();
  // The preamble, then the cut path, one block per line (each after its
  // comment lines); "G91.1" before the first arc.
  std::ostream& WriteGCode(std::ostream& out) const;
  // The same text appended to out.
  void AppendGCode(std::string& out) const;
  // The text AppendGCode would write after BuildCutPath, without the cut
  // path being built or held: for a list that keeps none. With blockBytes,
  // handed on in blocks, so that a large program is never held whole:
  // whenever out holds blockBytes or more, takeBlock(out) is called, which
  // takes the text and leaves out empty. The last, shorter block stays in
  // out. False, with the writing stopped, when takeBlock returns false.
  bool AppendGCodeOfParts(std::string& out, std::size_t blockBytes = kWholeText,
                          const std::function<bool(std::string&)>& takeBlock = {}) const;

  // Every node with at least one contour segment, in post-order (children in
  // list order before their parent); disabled nodes included.
  std::vector<PartTreeNode*> AllNodes();
  // As AllNodes, leaving out nodes whose partEnabled is false together with
  // their subtrees, and nodes whose own enabled flag is false.
  std::vector<PartTreeNode*> CutOrderNodes();

  Profile preamble;  // the program's segments before its first torch-on
  // The path the machine runs; open.
  Profile cutPath;

 private:
  // Build's work; with owned (the program itself) the segments are moved.
  bool BuildFrom(const Profile& program, Profile* owned, const std::atomic<bool>* cancel, CutPathRebuild rebuild,
                 SegmentBoxes boxes = SegmentBoxes::Stale, std::vector<KnownArea>* areas = nullptr);
};
