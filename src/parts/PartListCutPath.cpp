// The cut path a part list, or the parts as loaded, make of their parts, and the program text written from it.
#include "parts/PartList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <execution>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <type_traits>
#include <ostream>
#include <utility>
#include <vector>

#include "parts/LoadedParts.h"
#include "parts/PartListWork.h"
#include "parts/WorkOptions.h"

using namespace part_list;

namespace {

// Control characters other than a tab end or break a line for the reader; a
// NUL near the start of a file has it refused as not text.
bool IsControl(char c) { return (c >= 0 && c < ' ' && c != '\t') || c == '\x7f'; }

// Comments are written as "(" text ")" lines. Text from a ";" comment may
// hold parentheses, and may be as long as a whole line: either would make the
// written file unreadable, so such text is written with brackets, blanks for
// control characters, and cut to what fits on a line.
bool CommentNeedsCare(const std::string& text) {
  return text.size() + 2 > kMaxProgramLineLength ||
         std::any_of(text.begin(), text.end(), [](char c) { return c == '(' || c == ')' || IsControl(c); });
}

// A comment whose text starts as the header's does ("*ZU ") and that comes
// before the first block would be read as more of the header on the next
// load (leading blanks are not kept); without its asterisk it stays a comment.
bool ReadsAsHeader(const std::string& text) { return text.rfind(kWorkOptionsTag, 0) == 0; }

std::string ReadableComment(std::string text) {
  for (char& c : text) {
    if (c == '(') c = '[';
    if (c == ')') c = ']';
    if (IsControl(c)) c = ' ';
  }
  if (text.size() + 2 > kMaxProgramLineLength) text.resize(kMaxProgramLineLength - 2);
  return text;
}

template <class T>
bool SameBits(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A part's lead-in, contour and lead-out as the cut path reads them: a
// node's own lists, or lists made from a packed part's segments in the
// caller's room, the caller's to take.
using PartRoom = std::array<Profile::SegmentList, 3>;
class PartSegments {
 public:
  // A node only read: its lists are neither taken nor marked.
  explicit PartSegments(const PartTreeNode& node) : id(node.Id()), lists{&node.leadIn, &node, &node.leadOut} {}
  explicit PartSegments(PartTreeNode& node)
      : id(node.Id()), lists{&node.leadIn, &node, &node.leadOut}, changeable{&node.leadIn, &node, &node.leadOut} {}
  // room: lists kept from part to part, whose segments the next part's are
  // made over where they are still there.
  PartSegments(const PackedPart& part, PartRoom& room)
      : id(part.id), made(true), lists{&room[0], &room[1], &room[2]}, changeable{&room[0], &room[1], &room[2]} {
    part.Unpack(room[0], room[1], room[2]);
  }
  PartSegments(const PartSegments&) = delete;
  PartSegments& operator=(const PartSegments&) = delete;

  const int32_t id;
  const bool made = false;  // the lists were made for the path: nobody else's
  // Lead-in, contour, lead-out.
  std::array<const Profile::SegmentList*, 3> lists{};
  // The same lists where the path may take or mark their segments; null
  // where they are only read.
  std::array<Profile::SegmentList*, 3> changeable{};
};

// Where the cut path's rapid move takes the torch for the part.
Position PiercePoint(const Profile::SegmentList& leadIn, const Profile::SegmentList& contour) {
  return leadIn.empty() ? contour.front()->start : leadIn.front()->end;
}
Position PiercePoint(const PartSegments& part) { return PiercePoint(*part.lists[0], *part.lists[1]); }

// Where the part's part of the cut path ends.
Position CutPathEnd(const Profile::SegmentList& leadIn, const Profile::SegmentList& contour,
                    const Profile::SegmentList& leadOut) {
  if (!leadOut.empty()) return leadOut.back()->end;
  if (!contour.empty()) return contour.back()->end;
  if (!leadIn.empty()) return leadIn.back()->end;
  return PiercePoint(leadIn, contour);
}
Position CutPathEnd(const PartTreeNode& node) { return CutPathEnd(node.leadIn, node, node.leadOut); }

std::size_t OwnSegmentCount(const PartTreeNode& node) {
  return node.leadIn.size() + node.size() + node.leadOut.size();
}
// Read without unpacking the part.
std::size_t OwnSegmentCount(const PackedPart& part) {
  return part.LeadInSize() + part.ContourSize() + part.LeadOutSize();
}

// Where the segments of a part's run of the cut path come from.
enum class PathSegments {
  Copied,  // new copies of the part's segments: the part keeps its own
  Taken,   // the part's own segments, moved: the part is emptied next
  // New copies, and the part's own segment whose start is, to the bit, where
  // the path links it takes the part's id and a fresh box as its copy does:
  // a built list's parts read (and are saved) as its cut path's segments.
  CopiedMarkingParts,
  // The part's own segment where its start is, to the bit, where the path
  // links it (the id and box it lacks are not written), elsewhere a linked
  // copy: the path's text is written without the path being held.
  Lent,
};

// Hands put each segment of the part's run of the cut path in order: the
// rapid move to the pierce point, then lead-in, contour and lead-out, as
// from gives them, each carrying the part's id, linked as LinkSegments links
// an open path from previous (with first set, the rapid move starts at its
// own end) and boxed (a part's box may be stale: Build leaves the boxes as
// the program had them, and Reverse leaves an arc's alone).
// put(segment, owned) gets the path's segment, and owned, the path's own
// unless it is lent (null); it returns false to stop, and so does this.
// Taken and CopiedMarkingParts need the part's lists changeable.
template <class Put>
bool NodeCutPathSegments(PartSegments& part, PathSegments from, bool first, Position previous, Put&& put) {
  const int32_t id = part.id;
  // Copies of segments made for the path alone would be made for nothing.
  if (part.made && from != PathSegments::Lent) from = PathSegments::Taken;
  const auto hand = [&](SegmentPtr segment) {
    previous = segment->end;
    first = false;
    const ProfileSegment& made = *segment;
    return put(made, std::move(segment));
  };
  const auto link = [&](SegmentPtr segment) {
    segment->start = first ? segment->end : previous;
    segment->UpdateBounds();
    return hand(std::move(segment));
  };
  if (!link(std::make_unique<PSegmentRapidMove>(id, PiercePoint(part), 0.0f))) return false;
  for (std::size_t piece = 0; piece < part.lists.size(); ++piece) {
    const Profile::SegmentList& list = *part.lists[piece];
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ProfileSegment& s = *list[i];
      const bool fits = SameBits(s.start, previous);
      if (fits && from == PathSegments::Lent) {
        previous = s.end;
        if (!put(s, SegmentPtr())) return false;
        continue;
      }
      if (fits && from == PathSegments::CopiedMarkingParts) {
        ProfileSegment& own = *(*part.changeable[piece])[i];
        own.line = id;
        own.UpdateBounds();
        if (!hand(own.CloneSegment())) return false;  // linked and boxed already
        continue;
      }
      SegmentPtr segment =
          from == PathSegments::Taken ? std::move((*part.changeable[piece])[i]) : s.CloneSegment();
      segment->line = id;
      if (!link(std::move(segment))) return false;
    }
  }
  return true;
}

// Writes a program's segments one after the other as one continuous
// program: a segment whose start is not where the one before it ended (the
// first of all, and the first of the cut path, which starts at its own end)
// is written from where the reader really is, so that every axis that
// changes is written.
class ProgramText {
 public:
  explicit ProgramText(std::string& out) : out(out) {}

  // cutPathFront: the segment is the first of the cut path.
  void Add(const ProfileSegment& segment, bool cutPathFront) {
    const ProfileSegment* s = &segment;
    // The cut path's rapid move to the first pierce point usually repeats
    // the program's own last move: written again it would join the
    // preamble at the next load and the file would grow with every save.
    if (cutPathFront && moved && s->kind == SegmentKind::RapidMove && s->end == previous && s->comments.empty()) {
      return;
    }
    if (!arcModeWritten && s->kind == SegmentKind::ArcMove) {
      out += "G91.1\n";  // arc centres are written relative to the start
      arcModeWritten = true;
    }
    // The segment words carry no feed: a programmed feed is written as its
    // own F line where it changes, so a reload cuts at the same speed. A
    // negative feed is the hole optimizer's, which the load applies again
    // from the header.
    const bool fed = s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::LinearProbe ||
                     s->kind == SegmentKind::ArcMove;
    if (fed && s->feed >= 0 && s->feed != readerFeed) {
      char number[64];
      const auto end = std::to_chars(number, number + sizeof number, s->feed, std::chars_format::fixed);
      out += 'F';
      out.append(number, end.ptr);
      out += '\n';
      readerFeed = s->feed;
    }
    const bool straight = s->kind == SegmentKind::RapidMove || s->kind == SegmentKind::LinearMove ||
                          s->kind == SegmentKind::LinearProbe;
    const bool fromHere = straight && !(s->start == previous);
    const bool careful = std::any_of(s->comments.begin(), s->comments.end(), CommentNeedsCare) ||
                         (!blockWritten && std::any_of(s->comments.begin(), s->comments.end(), ReadsAsHeader));
    if (fromHere || careful) {
      SegmentPtr copy = s->CloneSegment();
      if (fromHere) copy->start = previous;
      std::vector<std::string> texts = copy->comments;
      for (std::string& text : texts) {
        if (!blockWritten && ReadsAsHeader(text)) text.erase(0, 1);
        text = ReadableComment(text);
      }
      copy->comments = std::move(texts);
      AppendSegmentGCode(out, *copy);
      out += '\n';
    } else {
      AppendSegmentGCode(out, *s);
      out += '\n';
    }
    blockWritten = true;
    if (straight || s->kind == SegmentKind::ArcMove) {
      previous = s->end;
      moved = true;
    }
  }

 private:
  std::string& out;
  Position previous;     // a reader starts at zero
  float readerFeed = 0;  // a reader starts without a feed
  bool arcModeWritten = false;
  bool moved = false;
  bool blockWritten = false;
};

// A part's lists as the cut path reads them: a node's own, or a packed
// part's made again in room (the root of packed parts is a node).
template <class Node>
PartSegments SegmentsOf(const NodeTreeOf<Node>&, Node* node, PartRoom&) {
  return PartSegments(*node);
}
PartSegments SegmentsOf(const PackedTree& tree, std::size_t part, PartRoom& room) {
  if (part == PackedTree::kRoot) return PartSegments(tree.root);
  return PartSegments(tree.parts[part], room);
}
// Read without making the part's lists.
template <class Node>
std::size_t OwnSegmentCountOf(const NodeTreeOf<Node>&, const PartTreeNode* node) {
  return OwnSegmentCount(*node);
}
std::size_t OwnSegmentCountOf(const PackedTree& tree, std::size_t part) {
  return part == PackedTree::kRoot ? OwnSegmentCount(tree.root) : OwnSegmentCount(tree.parts[part]);
}

// The size of the cut path through the parts below root, counted as they
// are visited (a list of every part would be held beside the path for
// nothing), so that the path is sized once.
template <class Tree>
std::size_t CutPathSizeOf(const Tree& tree, typename Tree::Part root) {
  std::size_t segments = 0;
  (void)VisitParts(tree, root, true, [&](typename Tree::Part part) {
    segments += 1 + OwnSegmentCountOf(tree, part);
    return true;
  });
  return segments;
}

// The one walk of the cut path: hands put each segment of the path through
// the parts below root in order, as NodeCutPathSegments does a part's; the
// first segment of all starts at its own end. The parts are visited, not
// listed, and a packed one is made again a part at a time, so nothing but
// what put keeps is held whole. False as soon as put returns false.
template <class Tree, class Put>
bool CutPathOf(const Tree& tree, typename Tree::Part root, PathSegments from, Put&& put) {
  bool first = true;
  Position previous;
  PartRoom room;
  return VisitParts(tree, root, true, [&](typename Tree::Part at) {
    PartSegments part = SegmentsOf(tree, at, room);
    const bool whole = NodeCutPathSegments(part, from, first, previous, [&](const ProfileSegment& s, SegmentPtr owned) {
      previous = s.end;
      return put(s, std::move(owned));
    });
    first = false;
    return whole;
  });
}

// The cut path through the parts below root into path, made of copies.
template <class Tree>
void MakeCutPathOf(const Tree& tree, typename Tree::Part root, Profile::SegmentList& path) {
  path.clear();
  path.reserve(CutPathSizeOf(tree, root));
  (void)CutPathOf(tree, root, PathSegments::Copied, [&path](const ProfileSegment&, SegmentPtr owned) {
    path.push_back(std::move(owned));
    return true;
  });
}

// The preamble's text, then that of the cut path through the parts below
// root as MakeCutPathOf would make it, handed on in blocks (see
// PartList::AppendGCodeOfParts). The path is never held: each segment is
// written as the cut path would hold it, and a copy made for it is dropped.
template <class Tree>
bool AppendGCodeOf(const Tree& tree, typename Tree::Part root, const Profile& preamble, std::string& out,
                   std::size_t blockBytes, const std::function<bool(std::string&)>& takeBlock) {
  ProgramText text(out);
  const auto blockFull = [&] { return out.size() >= blockBytes && !takeBlock(out); };
  for (const SegmentPtr& s : preamble) {
    text.Add(*s, false);
    if (blockFull()) return false;
  }
  bool front = true;
  return CutPathOf(tree, root, PathSegments::Lent, [&](const ProfileSegment& s, SegmentPtr) {
    text.Add(s, front);
    front = false;
    return !blockFull();
  });
}

// The cut path through nodes, in their order, into path (emptied first),
// each node's run of it made as from says. Each node's place in the path is
// known beforehand, as is where the path stands before it (where the node
// before it ends): the nodes' runs of a large path are then made side by
// side. Of nodes, only the enabled flags may change meanwhile. A cancel flag
// found set before a node's run leaves path empty, and false is returned.
template <class Node>
bool FillCutPath(const std::vector<Node*>& nodes, PathSegments from, Profile::SegmentList& path,
                 const std::atomic<bool>* cancel = nullptr) {
  // The old path goes first: a large path is never held twice.
  path.clear();
  std::vector<std::size_t> places(nodes.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    places[i] = total;
    total += 1 + OwnSegmentCount(*nodes[i]);
  }
  // Sized once: grown a segment at a time, the list of a large nest was
  // moved to new memory again and again.
  path.resize(total);
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  const auto make = [&](std::size_t i) {
    if (cancelled()) return;
    SegmentPtr* slot = path.data() + places[i];
    const Position previous = i == 0 ? Position() : CutPathEnd(*nodes[i - 1]);
    PartSegments part(*nodes[i]);
    (void)NodeCutPathSegments(part, from, i == 0, previous, [&slot](const ProfileSegment&, SegmentPtr owned) {
      *slot++ = std::move(owned);
      return true;
    });
  };
  try {
    ForEach(total >= kSideBySideCutPathSegments, nodes.size(), make);
  } catch (...) {
    path.clear();  // no path with holes in it
    throw;
  }
  if (!cancelled()) return true;
  path.clear();  // nor one given up half made
  return false;
}

}  // namespace

bool PartList::BuildCutPath(const std::atomic<bool>* giveUp) {
  const bool built = FillCutPath(CutOrderNodes(), PathSegments::CopiedMarkingParts, cutPath, giveUp);
  cutPath.closed = false;
  return built;
}

bool PartList::MakeCutPath(Profile::SegmentList& path, const std::atomic<bool>* cancel) const {
  std::vector<const PartTreeNode*> nodes;
  (void)VisitParts(ConstNodeTree(), this, true, [&nodes](const PartTreeNode* node) {
    nodes.push_back(node);
    return true;
  });
  return FillCutPath(nodes, PathSegments::Copied, path, cancel);
}

std::size_t PartList::CutPathSize() const { return CutPathSizeOf(ConstNodeTree(), this); }

bool PartList::PutCutPath(const std::function<bool(SegmentPtr)>& put) const {
  return CutPathOf(ConstNodeTree(), this, PathSegments::Copied,
                   [&put](const ProfileSegment&, SegmentPtr owned) { return put(std::move(owned)); });
}

bool PartList::AppendGCodeOfParts(std::string& out, std::size_t blockBytes,
                                  const std::function<bool(std::string&)>& takeBlock) const {
  return AppendGCodeOf(ConstNodeTree(), this, preamble, out, blockBytes, takeBlock);
}

void LoadedParts::MakeCutPath(Profile::SegmentList& path) const {
  MakeCutPathOf(PackedTree(parts, list), PackedTree::kRoot, path);
}

std::size_t LoadedParts::CutPathSize() const { return CutPathSizeOf(PackedTree(parts, list), PackedTree::kRoot); }

bool LoadedParts::PutCutPath(const std::function<bool(SegmentPtr)>& put) const {
  return CutPathOf(PackedTree(parts, list), PackedTree::kRoot, PathSegments::Copied,
                   [&put](const ProfileSegment&, SegmentPtr owned) { return put(std::move(owned)); });
}

bool LoadedParts::AppendGCodeOfParts(std::string& out, std::size_t blockBytes,
                                     const std::function<bool(std::string&)>& takeBlock) const {
  return AppendGCodeOf(PackedTree(parts, list), PackedTree::kRoot, list.preamble, out, blockBytes, takeBlock);
}

void PartList::Clear() {
  preamble.clear();
  cutPath.clear();
  ClearAll();
}

void PartList::AppendGCode(std::string& out) const {
  ProgramText text(out);
  for (const SegmentPtr& s : preamble) text.Add(*s, false);
  for (std::size_t i = 0; i < cutPath.size(); ++i) text.Add(*cutPath[i], i == 0);
}

std::ostream& PartList::WriteGCode(std::ostream& out) const {
  std::string text;
  AppendGCode(text);
  return out << text;
}
