/*
 * Turns the segments of a cut program into G-code, XML and drawing items, and clones, splits,
 * moves and reverses them. The base class supplies defaults that suit a point or a straight line,
 * or throw where no default makes sense, and the arc replaces those that depend on its centre and
 * normal. Text for moves runs through one shared set of append helpers, both for a single segment
 * and for a whole program. A segment is built from its end, so its start has to be assigned before
 * lengths, bounds, axis words or drawing items mean anything. Comment lists are shared between
 * segments and replaced whole instead of being edited in place.
 */
#include "parts/ProfileSegment.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "core/GeometryOps.h"
#include "parts/ArcWalk.h"
#include "parts/GItem.h"
#include "core/NumberText.h"
#include "parts/SegmentArchive.h"
#include "parts/SegmentPool.h"

namespace {
// The work file can be read or written only once the segment classes are
// registered; this file is linked wherever segments are used.
[[maybe_unused]] const bool segmentsRegistered = (RegisterSegmentSerialization(), true);
}  // namespace

// ---------------------------------------------------------------- words

namespace {

// The word "letter value", after a blank when spaced: written with one
// append, as a program has several on almost every line.
void AppendWord(std::string& text, std::string_view letter, float value, bool spaced = false) {
  char prefix[8];
  std::size_t used = 0;
  if (spaced) prefix[used++] = ' ';
  const std::size_t length = letter.size();
  // The prefix holds an optional blank, the letter and a closing blank, hence the 2 kept free. Six
  // characters still fit exactly (1 + 6 + 1 = 8); from seven on, the word is appended piecewise so
  // that the copy below cannot run past the buffer.
  if (length > sizeof prefix - 2) {
    text.append(prefix, used);
    text += letter;
    text += ' ';
    AppendFixed(text, value, 4);
    return;
  }
  std::memcpy(prefix + used, letter.data(), length);
  used += length;
  prefix[used++] = ' ';
  AppendFixed(text, std::string_view(prefix, used), value, 4);
}

// X and Y are written even when they did not change, Z, A, B and C only when they did. X takes no
// leading blank because the callers' G words already end in one. From (0, 0, 5) to (10, 0, 5) this
// gives an X and a Y word and no Z.
void AppendAxisWords(std::string& text, const Position& start, const Position& end) {
  AppendWord(text, "X", end.x);
  AppendWord(text, "Y", end.y, true);
  // Exact comparison: an axis that did not move is not programmed. A NaN
  // compares unequal and is written.
  const struct {
    std::string_view letter;
    float from;
    float to;
  } others[] = {{"Z", start.z, end.z}, {"A", start.a, end.a}, {"B", start.b, end.b},
                {"C", start.c, end.c}};
  for (const auto& axis : others) {
    if (!(axis.to == axis.from)) AppendWord(text, axis.letter, axis.to, true);
  }
}

void AppendArcGCode(std::string& text, const PSegmentArcMove& arc) {
  const Position& start = arc.start;
  const Vector3& centre = arc.centre;
  // The sign of the normal's z alone decides the direction: zero counts as counter-clockwise, and
  // OutputXML splits at the same place.
  text += arc.normal.z >= 0 ? "G3 " : "G2 ";
  AppendAxisWords(text, start, arc.end);
  // Centre offsets relative to the start; an offset of 0 is not written.
  if (centre.x != start.x) {
    AppendWord(text, "I", centre.x - start.x, true);
  }
  if (centre.y != start.y) {
    AppendWord(text, "J", centre.y - start.y, true);
  }
  // An arc in the x-y plane takes no K word (the reader refuses one there): the
  // height of its centre is no part of its geometry, and a helix, whose centre
  // lies at the height of its end, would otherwise not load back.
  const bool inXYPlane = arc.normal.x == 0 && arc.normal.y == 0;
  if (centre.z != start.z && !inXYPlane) {
    AppendWord(text, "K", centre.z - start.z, true);
  }
}

// The block of a move, written straight into text: a program has a move on
// almost every line, and a string per word would cost more than the numbers.
void AppendBlock(std::string& text, const ProfileSegment& segment) {
  // The kind tag replaces a virtual call and also vouches for the cast to the arc class, so only
  // an arc may carry ArcMove. The classes whose GCode calls this function need a case of their own
  // here: through the default branch, such a class would call GCode, which calls this again,
  // without end.
  switch (segment.kind) {
    case SegmentKind::RapidMove:
      text += "G00 ";
      AppendAxisWords(text, segment.start, segment.end);
      return;
    case SegmentKind::LinearMove:
      text += "G01 ";
      AppendAxisWords(text, segment.start, segment.end);
      return;
    case SegmentKind::LinearProbe:
      text += "G38.2 ";
      AppendAxisWords(text, segment.start, segment.end);
      return;
    case SegmentKind::ArcMove:
      AppendArcGCode(text, static_cast<const PSegmentArcMove&>(segment));
      return;
    default:
      text += segment.GCode();
      return;
  }
}

}  // namespace

std::string GCodeWord(const char* letter, float value) {
  std::string text;
  AppendWord(text, letter, value);
  return text;
}

std::string GCodeAxisWords(const Position& start, const Position& end) {
  std::string words;
  AppendAxisWords(words, start, end);
  return words;
}

// Each comment goes on a line of its own in front of the block. No line end follows the block
// itself, so a caller writing several segments adds it.
void AppendSegmentGCode(std::string& text, const ProfileSegment& segment) {
  for (const std::string& comment : segment.comments) {
    text += '(';
    text += comment;
    text += ")\n";
  }
  AppendBlock(text, segment);
}

// The text is finished before it reaches the stream, so the stream's precision settings do not
// touch the numbers. OutputXML differs: there the stream formats them.
std::ostream& WriteSegmentGCode(std::ostream& out, const ProfileSegment& segment) {
  std::string text;
  AppendSegmentGCode(text, segment);
  return out << text;
}

// ---------------------------------------------------------------- base

// A large program holds each segment several times over (source parts,
// processed parts, cut path): the classes with one field of their own are
// meant to fit in the base's padding, as big as a move and no bigger.
static_assert(sizeof(PSegmentRapidMove) == sizeof(PSegmentLinearMove) &&
                  sizeof(PSegmentLinearProbe) == sizeof(PSegmentLinearMove) &&
                  sizeof(PSegmentSpindle) == sizeof(PSegmentLinearMove) &&
                  sizeof(PSegmentMCode) == sizeof(PSegmentLinearMove) &&
                  sizeof(PSegmentDelay) == sizeof(PSegmentLinearMove),
              "a field of the base placed after feed takes the padding the small classes use");

static_assert(alignof(PSegmentArcMove) <= segment_pool::kAlignment &&
                  alignof(PSegmentLinearMove) <= segment_pool::kAlignment,
              "the segment pool's blocks are aligned for pointers and floats only");

// The derived classes inherit this pair, so make_unique in the CloneSegment methods draws from the
// pool too. The pool is given the size again on release, so it must be that of the object's real
// class; deleting through a base pointer guarantees this only with a virtual destructor.
void* ProfileSegment::operator new(std::size_t size) { return segment_pool::Allocate(size); }

void ProfileSegment::operator delete(void* segment, std::size_t size) noexcept {
  segment_pool::Free(segment, size);
}

ProfileSegment::ProfileSegment(SegmentKind kind) : kind(kind) {}

// Start and bounds keep their defaults here. Whoever links the segments assigns start and then
// calls UpdateBounds, in that order, as the bounds are computed from both ends.
ProfileSegment::ProfileSegment(SegmentKind kind, int32_t line, const Position& end, float feed)
    : kind(kind), line(line), end(end), feed(feed) {}

SegmentPtr ProfileSegment::CloneSegment() const { throw "ProfileSegment CloneSegment called."; }

// The box of the two ends covers a straight move. An arc can bulge beyond it and has its own
// version.
void ProfileSegment::UpdateBounds() {
  bounds.SetEmpty();
  bounds.Grow(start.XY());
  bounds.Grow(end.XY());
}

float ProfileSegment::Length() const { return 0; }

// Reached by kinds that have no Split of their own. It is a runtime_error, whereas a segment that
// is merely too short throws a logic_error.
std::pair<SegmentPtr, SegmentPtr> ProfileSegment::Split(float) const {
  throw std::runtime_error("Error_TSegment::Split_Invoked");
}

std::vector<Position> ProfileSegment::Points() const {
  std::vector<Position> points;
  AppendPoints(points);
  return points;
}

// The start is left out, so the points of consecutive segments can be gathered in one list without
// doubling each joint.
void ProfileSegment::AppendPoints(std::vector<Position>& out) const { out.push_back(end); }

std::unique_ptr<GItem> ProfileSegment::GraphicsItem() const {
  throw std::runtime_error("ProfileSegment GraphicsItem called.");
}

std::ostream& ProfileSegment::OutputXML(std::ostream&) const {
  throw std::runtime_error("ProfileSegment OutputXML called.");
}

void ProfileSegment::SetEnd(const Position& newEnd) { end = newEnd; }

// Shifts in x and y only; z and the rotary axes stay. The bounds are refreshed last because they
// depend on the moved ends.
void ProfileSegment::Translate(const Point& offset) {
  start.x += offset.x;
  start.y += offset.y;
  end.x += offset.x;
  end.y += offset.y;
  UpdateBounds();
}

void ProfileSegment::Transform(const Matrix4& m) { m.Transform(end); }

std::string ProfileSegment::GCode() const {
  throw std::runtime_error("ProfileSegment::GCode called.");
}

void ProfileSegment::Reverse() {
  // The old end is kept because SetEnd overwrites it. Going through SetEnd matters for an arc,
  // whose version also flips the normal: walked from its other end, it has to turn the other way
  // to trace the same curve. The bounds stay valid, since the path covers the same ground.
  const Position oldEnd = end;
  SetEnd(start);
  start = oldEnd;
}

void ProfileSegment::AppendComments(const std::vector<std::string>& list) { comments.append(list); }

// ---------------------------------------------------------------- comments

SegmentComments& SegmentComments::operator=(const SegmentComments& other) noexcept {
  // Comparing the lists instead of the objects covers self-assignment as well as two handles on
  // one list. Where they differ, releasing ours cannot free the one about to be taken over.
  if (shared != other.shared) {
    Release();
    shared = other.shared;
    Hold();
  }
  return *this;
}

SegmentComments& SegmentComments::operator=(SegmentComments&& other) noexcept {
  if (this != &other) {
    // The count held by other passes to this handle, so no Hold is needed. If both handles shared
    // one list with a count of 2, Release brings it to 1 and the remaining count is the one taken
    // over.
    Release();
    shared = other.shared;
    other.shared = nullptr;
  }
  return *this;
}

SegmentComments& SegmentComments::operator=(List&& list) {
  // An empty list is stored as null, so a segment without comments needs no block. The new block
  // is made before the old one is released: if the allocation throws, the old comments are still
  // there.
  Shared* made = list.empty() ? nullptr : new Shared(std::move(list));
  Release();
  shared = made;
  return *this;
}

void SegmentComments::Release() noexcept {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
  // acquire-release order makes the other threads' use of the list finish before it is deleted.
  if (shared != nullptr && shared->sharers.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
  shared = nullptr;
}

// Works on a copy and installs it as a new block, so other segments sharing the old list do not
// see the added line. Each call copies the whole list; append does so once for several lines.
void SegmentComments::push_back(std::string text) {
  List lines = Lines();
  lines.push_back(std::move(text));
  *this = std::move(lines);
}

void SegmentComments::append(const List& list) {
  // Returning here avoids the copy and leaves the list shared.
  if (list.empty()) return;
  List lines = Lines();
  lines.insert(lines.end(), list.begin(), list.end());
  *this = std::move(lines);
}

// The reference stays valid only as long as some handle holds the list, so changing this one may
// end it. The static empty list gives a handle without comments something to refer to.
const SegmentComments::List& SegmentComments::Lines() const {
  static const List none;
  return shared == nullptr ? none : shared->lines;
}

// Only the lines are written, not who shares them, so after loading each segment has a list of its
// own.
void Save(OutputArchive& archive, const SegmentComments& comments) { archive(comments.Lines()); }

void Load(InputArchive& archive, SegmentComments& comments) {
  // Read into a local list first: if the archive throws, the comments stay as they were.
  SegmentComments::List lines;
  archive(lines);
  comments = std::move(lines);
}

namespace {

// The two halves of a feed move or an arc split at point: the first ends and
// the second starts there; both are fresh copies with refreshed bounds.
std::pair<SegmentPtr, SegmentPtr> SplitAt(const ProfileSegment& segment, const Position& point) {
  SegmentPtr first = segment.CloneSegment();
  // Assigned directly, not through SetEnd, which would flip the direction of an arc. Cloning keeps
  // the kind, and for an arc the centre and normal, so both halves lie on the source's circle.
  first->end = point;
  first->UpdateBounds();
  SegmentPtr second = segment.CloneSegment();
  second->start = point;
  second->UpdateBounds();
  return {std::move(first), std::move(second)};
}

// Element text of the end point: " x='..' y='..'".
std::ostream& XmlEnd(std::ostream& out, const Position& end) {
  return out << " x='" << end.x << "' y='" << end.y << "'";
}

std::ostream& XmlFeed(std::ostream& out, float feed) {
  if (feed != 0) {
    out << " f='" << feed << "'";
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- rapid

PSegmentRapidMove::PSegmentRapidMove() : ProfileSegment(SegmentKind::RapidMove) {}

PSegmentRapidMove::PSegmentRapidMove(int32_t line, const Position& end, float feed)
    : ProfileSegment(SegmentKind::RapidMove, line, end, feed) {}

SegmentPtr PSegmentRapidMove::CloneSegment() const {
  return std::make_unique<PSegmentRapidMove>(*this);
}

std::unique_ptr<GItem> PSegmentRapidMove::GraphicsItem() const {
  return std::make_unique<GLine>(GItemStyle::RapidLine, start.XYZ(), end.XYZ());
}

std::ostream& PSegmentRapidMove::OutputXML(std::ostream& out) const {
  out << "<move";
  return XmlEnd(out, end) << " />";
}

std::string PSegmentRapidMove::GCode() const {
  std::string text;
  AppendBlock(text, *this);
  return text;
}

// ---------------------------------------------------------------- feed move

PSegmentLinearMove::PSegmentLinearMove() : ProfileSegment(SegmentKind::LinearMove) {}

PSegmentLinearMove::PSegmentLinearMove(int32_t line, const Position& end, float feed)
    : ProfileSegment(SegmentKind::LinearMove, line, end, feed) {}

PSegmentLinearMove::PSegmentLinearMove(const Position& start, const Position& end)
    : ProfileSegment(SegmentKind::LinearMove, 0, end, 0) {
  // The parameter hides the member of the same name, so this-> is needed.
  this->start = start;
}

SegmentPtr PSegmentLinearMove::CloneSegment() const {
  return std::make_unique<PSegmentLinearMove>(*this);
}

// Measured in x, y and z; turning a rotary axis adds nothing.
float PSegmentLinearMove::Length() const { return (end - start).LengthXYZ(); }

std::pair<SegmentPtr, SegmentPtr> PSegmentLinearMove::Split(float length) const {
  const float total = Length();
  // A length equal to the total is refused too, so the second half is never empty, and a zero
  // total cannot reach the division below for a length of 0 or more. A line from x 0 to x 10 split
  // at 4 gives pieces of 4 and 6.
  if (total <= length) {
    throw std::logic_error(
        "TSegmentLinearMove::Split segment to short to be split with given length.");
  }
  return SplitAt(*this, start + (end - start) * (length / total));
}

std::unique_ptr<GItem> PSegmentLinearMove::GraphicsItem() const {
  return std::make_unique<GLine>(GItemStyle::FeedLine, start.XYZ(), end.XYZ());
}

std::ostream& PSegmentLinearMove::OutputXML(std::ostream& out) const {
  out << "<line";
  XmlEnd(out, end);
  return XmlFeed(out, feed) << " />";
}

std::string PSegmentLinearMove::GCode() const {
  std::string text;
  AppendBlock(text, *this);
  return text;
}

// ---------------------------------------------------------------- probe

PSegmentLinearProbe::PSegmentLinearProbe() : ProfileSegment(SegmentKind::LinearProbe) {}

PSegmentLinearProbe::PSegmentLinearProbe(int32_t line, const Position& end, float feed)
    : ProfileSegment(SegmentKind::LinearProbe, line, end, feed) {}

SegmentPtr PSegmentLinearProbe::CloneSegment() const {
  return std::make_unique<PSegmentLinearProbe>(*this);
}

std::unique_ptr<GItem> PSegmentLinearProbe::GraphicsItem() const {
  return std::make_unique<GLine>(GItemStyle::FeedLine, start.XYZ(), end.XYZ());
}

std::ostream& PSegmentLinearProbe::OutputXML(std::ostream& out) const {
  out << "<probe";
  return XmlEnd(out, end) << " />";
}

// The straight probe toward the workpiece, stopping at contact, the probe the
// interpreter reads back.
std::string PSegmentLinearProbe::GCode() const {
  std::string text;
  AppendBlock(text, *this);
  return text;
}

// ---------------------------------------------------------------- arc

PSegmentArcMove::PSegmentArcMove() : ProfileSegment(SegmentKind::ArcMove) {}

PSegmentArcMove::PSegmentArcMove(int32_t line, const Position& end, const Vector3& centre,
                                 const Vector3& normal, float feed)
    : ProfileSegment(SegmentKind::ArcMove, line, end, feed), centre(centre), normal(normal) {}

PSegmentArcMove::PSegmentArcMove(const Position& start, const Position& end, const Vector3& centre,
                                 const Vector3& normal, int32_t line)
    : ProfileSegment(SegmentKind::ArcMove, line, end, 0), centre(centre), normal(normal) {
  this->start = start;
}

SegmentPtr PSegmentArcMove::CloneSegment() const { return std::make_unique<PSegmentArcMove>(*this); }

// The ends alone would miss the bulge: a counter-clockwise half circle from (10, 0) to (-10, 0)
// about the origin reaches up to y 10.
void PSegmentArcMove::UpdateBounds() {
  bounds = ArcBounds(start.XY(), end.XY(), centre.XY(), IsClockwise());
}

float PSegmentArcMove::Length() const { return ArcLength(start.XYZ(), end.XYZ(), centre, normal); }

std::pair<SegmentPtr, SegmentPtr> PSegmentArcMove::Split(float length) const {
  // The length is measured along the arc, not the chord: a quarter circle of radius 10 is about
  // 15.7 long, so 15 splits it and 16 throws.
  if (Length() <= length) {
    throw std::logic_error(
        "TSegmentArcMove::Split segment to short to be split with given length.");
  }
  return SplitAt(*this, ArcPointAtLength(start, centre, normal, length));
}

void PSegmentArcMove::AppendPoints(std::vector<Position>& out) const {
  AppendArcInteriorPoints(start.XYZ(), end.XYZ(), centre, normal, out);
  // The stored end is added itself, so rounding in the interior points cannot open a gap to the
  // next segment.
  out.push_back(end);
}

std::unique_ptr<GItem> PSegmentArcMove::GraphicsItem() const {
  return std::make_unique<GArc>(GItemStyle::Arc, start.XYZ(), end.XYZ(), centre, normal);
}

std::ostream& PSegmentArcMove::OutputXML(std::ostream& out) const {
  out << "<arc dir=" << (normal.z < 0 ? "'0'" : "'1'");
  XmlEnd(out, end) << " cx='" << centre.x << "' cy='" << centre.y << "'";
  return XmlFeed(out, feed) << " />";
}

// Every call turns the arc's direction round, and a second call turns it back. Code that only
// wants to move the end assigns end instead.
void PSegmentArcMove::SetEnd(const Position& newEnd) {
  end = newEnd;
  normal = -normal;
}

void PSegmentArcMove::Translate(const Point& offset) {
  // The centre has to move first, because the base method finishes by refreshing the bounds, and
  // those of an arc are computed from its centre.
  centre.x += offset.x;
  centre.y += offset.y;
  ProfileSegment::Translate(offset);  // moves the ends, then refreshes the bounds
}

void PSegmentArcMove::Transform(const Matrix4& m) {
  ProfileSegment::Transform(m);
  m.Transform(centre);
}

std::string PSegmentArcMove::GCode() const {
  std::string text;
  AppendBlock(text, *this);
  return text;
}

// Taken at the end point and in the x-y plane only: an end at (10, 5) about a centre at (4, -3)
// gives 10.
float PSegmentArcMove::Radius() const { return (end.XY() - centre.XY()).Length(); }

// ---------------------------------------------------------------- torch switch

PSegmentSpindle::PSegmentSpindle() : ProfileSegment(SegmentKind::Spindle) {}

PSegmentSpindle::PSegmentSpindle(int32_t line, const Position& position, SpindleState state)
    : ProfileSegment(SegmentKind::Spindle, line, position, 0), state(state) {}

SegmentPtr PSegmentSpindle::CloneSegment() const { return std::make_unique<PSegmentSpindle>(*this); }

// Drawn at the start, while the constructor fills only the end, so the segment must have been
// linked to the one before it. Both turning directions count as on.
std::unique_ptr<GItem> PSegmentSpindle::GraphicsItem() const {
  return std::make_unique<GPoint>(
      state != SpindleOff ? GItemStyle::TorchOnPoint : GItemStyle::TorchOffPoint, start.XYZ());
}

std::ostream& PSegmentSpindle::OutputXML(std::ostream& out) const {
  out << "<spindle on=" << (IsSpindleOn() ? "'true'" : "'false'");
  return XmlEnd(out, end) << " />";
}

std::string PSegmentSpindle::GCode() const {
  switch (state) {
    case SpindleOff:
      return "M5";
    case SpindleClockwise:
      return "M3";
    case SpindleCounterClockwise:
      return "M4";
  }
  // Reached only for a value outside the three states; the block is then empty.
  return "";
}

// ---------------------------------------------------------------- M code

PSegmentMCode::PSegmentMCode() : ProfileSegment(SegmentKind::MCode) {}

PSegmentMCode::PSegmentMCode(int32_t line, const Position& position, int32_t code)
    : ProfileSegment(SegmentKind::MCode, line, position, 0), code(code) {}

SegmentPtr PSegmentMCode::CloneSegment() const { return std::make_unique<PSegmentMCode>(*this); }

std::unique_ptr<GItem> PSegmentMCode::GraphicsItem() const {
  return std::make_unique<GPoint>(GItemStyle::MCodePoint, start.XYZ());
}

std::ostream& PSegmentMCode::OutputXML(std::ostream& out) const {
  return out << "<mcode m='" << code << "' />";
}

std::string PSegmentMCode::GCode() const { return "M " + std::to_string(code); }

// ---------------------------------------------------------------- dwell

PSegmentDelay::PSegmentDelay() : ProfileSegment(SegmentKind::Delay) {}

PSegmentDelay::PSegmentDelay(int32_t line, const Position& position, float seconds)
    : ProfileSegment(SegmentKind::Delay, line, position, 0), seconds(seconds) {}

SegmentPtr PSegmentDelay::CloneSegment() const { return std::make_unique<PSegmentDelay>(*this); }

// A dwell has nothing to draw, so callers must be ready for a null item.
std::unique_ptr<GItem> PSegmentDelay::GraphicsItem() const { return nullptr; }

std::ostream& PSegmentDelay::OutputXML(std::ostream& out) const {
  return out << "<delay duration='" << seconds << "' />";
}

// A dwell is a G04 block: a P word alone is refused by the interpreter.
std::string PSegmentDelay::GCode() const {
  return "G04 P " + FormatFixed(seconds, 2);
}
