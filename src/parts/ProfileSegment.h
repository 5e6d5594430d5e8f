#pragma once
// Profile segments: the elements of a cut path (rapid move, feed move, probing
// move, arc, torch switch, dwell, M code). A Profile owns its segments; copies
// are made only through CloneSegment.
//
// Every segment holds its end and its start point; the end is the point that a
// G-code block programs, the start is normally set from the previous segment by
// Profile::LinkSegments. Bounds are valid after UpdateBounds (LinkSegments and
// Translate call it). Coordinates are float millimetres, feeds mm/min, dwell
// times seconds.
//
// Thread rule: segments are plain data, used by one thread at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Geometry.h"
#include "core/Serialization.h"
#include "gcode/GcDOMNode.h"  // SpindleState

class GItem;

// Stored in the work file (as an int32) and switched on by every user of a
// path: values fixed. They differ from GcDOMNodeType (where 4 is the spindle,
// 8 the dwell, 9 the M code).
enum class SegmentKind : int16_t {
  RapidMove = 0,
  LinearMove = 1,
  LinearProbe = 2,
  ArcMove = 3,
  Spindle = 4,
  Delay = 5,
  MCode = 6,
};
inline constexpr int32_t kSegmentKindCount = 7;

class ProfileSegment;
using SegmentPtr = std::unique_ptr<ProfileSegment>;

// A segment's comment lines. Almost every segment of a large program has
// none, and the copies of a segment in the part lists and cut paths all have
// the same: the lines live out of line, shared by the copies and never
// changed in place (a change gives this segment lines of its own). A segment
// without comments pays one pointer for them. Copies may live on different
// threads: the count of sharers is atomic.
class SegmentComments {
 public:
  using List = std::vector<std::string>;
  using const_iterator = const std::string*;
  using iterator = const_iterator;
  using value_type = std::string;

  SegmentComments() = default;
  SegmentComments(const List& list) { *this = list; }  // NOLINT: reads as the list
  SegmentComments(std::initializer_list<std::string> list) { *this = List(list); }
  SegmentComments(const SegmentComments& other) noexcept : shared(other.shared) { Hold(); }
  SegmentComments(SegmentComments&& other) noexcept : shared(other.shared) { other.shared = nullptr; }
  SegmentComments& operator=(const SegmentComments& other) noexcept;
  SegmentComments& operator=(SegmentComments&& other) noexcept;
  SegmentComments& operator=(const List& list) { return *this = List(list); }
  SegmentComments& operator=(List&& list);
  SegmentComments& operator=(std::initializer_list<std::string> list) { return *this = List(list); }
  ~SegmentComments() { Release(); }

  bool empty() const { return shared == nullptr; }
  std::size_t size() const { return shared == nullptr ? 0 : shared->lines.size(); }
  const_iterator begin() const { return shared == nullptr ? nullptr : shared->lines.data(); }
  const_iterator end() const { return shared == nullptr ? nullptr : shared->lines.data() + shared->lines.size(); }
  const std::string& front() const { return shared->lines.front(); }
  const std::string& operator[](std::size_t i) const { return shared->lines[i]; }
  void push_back(std::string text);
  void append(const List& list);
  void clear() { Release(); }
  // The lines as a list (an empty one when there are none).
  const List& Lines() const;
  operator const List&() const { return Lines(); }  // NOLINT: reads as the list

  friend bool operator==(const SegmentComments& a, const SegmentComments& b) { return a.Lines() == b.Lines(); }
  friend bool operator==(const SegmentComments& a, const List& b) { return a.Lines() == b; }
  friend bool operator==(const List& a, const SegmentComments& b) { return a == b.Lines(); }
  friend bool operator!=(const SegmentComments& a, const SegmentComments& b) { return !(a == b); }

 private:
  struct Shared {
    explicit Shared(List&& lines) : lines(std::move(lines)) {}
    std::atomic<int32_t> sharers{1};
    const List lines;  // never empty
  };
  void Hold() noexcept {
    if (shared != nullptr) shared->sharers.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept;

  Shared* shared = nullptr;  // null: no comments
};

// Stored as the list of lines.
void Save(OutputArchive& archive, const SegmentComments& comments);
void Load(InputArchive& archive, SegmentComments& comments);

// The base of the seven segment classes; it is never a segment of its own
// (its constructors are for the classes), so a segment's kind always names
// its class and users may cast on it.
class ProfileSegment : public SerializablePolymorphic {
 public:
  ~ProfileSegment() override = default;

  // Every segment comes from the segment pool (SegmentPool.h): a program
  // holds millions, made and dropped a list at a time.
  static void* operator new(std::size_t size);
  // Gives the block back to the pool (the size is the class's, through the
  // virtual destructor, whatever pointer the delete goes through).
  static void operator delete(void* segment, std::size_t size) noexcept;

  // A new owned copy: every base field (comments included) and the class's own
  // fields. The base class throws the const char* "ProfileSegment CloneSegment called.".
  virtual SegmentPtr CloneSegment() const;
  // Recomputes bounds from start and end (an arc: from the arc itself).
  virtual void UpdateBounds();
  // Path length in mm; 0 for everything but feed moves and arcs.
  virtual float Length() const;
  // Two new segments, the first ending and the second starting `length` mm
  // along this one; this segment is unchanged. Feed moves and arcs only:
  // std::logic_error when the segment is not longer than length,
  // std::runtime_error for the other kinds.
  virtual std::pair<SegmentPtr, SegmentPtr> Split(float length) const;
  // The points after the start that approximate the segment: the end alone,
  // or for an arc 63 points along it (cut to 0.001) and the end.
  std::vector<Position> Points() const;
  // Points() appended to out, without a vector of its own.
  virtual void AppendPoints(std::vector<Position>& out) const;
  // The display item; null for a dwell.
  virtual std::unique_ptr<GItem> GraphicsItem() const;
  // One XML element, no line end.
  virtual std::ostream& OutputXML(std::ostream& out) const;
  virtual bool IsSpindleOn() const { return false; }
  virtual bool IsSpindleOff() const { return false; }
  virtual bool IsMotion() const { return true; }
  // Serves only to reverse a segment (see Reverse); an arc also negates its
  // normal, so that it runs the same circle backwards.
  virtual void SetEnd(const Position& newEnd);
  // Moves start and end (and an arc's centre) by offset in x and y, then
  // refreshes the bounds.
  virtual void Translate(const Point& offset);
  // Transforms the end's x, y, z (and an arc's centre) as a point; a, b, c,
  // the start, the normal and the bounds are left alone: relink the profile.
  virtual void Transform(const Matrix4& m);
  // One program-file block without line end, no F word, no line number.
  virtual std::string GCode() const;

  // The segment runs the other way: end and start swap (through SetEnd).
  void Reverse();

  void SetComments(const std::vector<std::string>& list) { comments = list; }
  void AppendComments(const std::vector<std::string>& list);
  void AddComment(const std::string& text) { comments.push_back(text); }

  // Fixed by the class; the archive refuses a record whose kind disagrees.
  const SegmentKind kind;
  // Source line; -1 when none. In the cut path: the owning part profile's id
  // (see PartList::BuildCutPath for the parts' segments that carry it too).
  int32_t line = -1;
  Position end;
  Position start;
  Rect bounds;  // x-y box; empty until UpdateBounds
  // Written as comment lines before the segment's block.
  SegmentComments comments;
  // > 0 a feed of its own (mm/min); 0 the machine's cutting feed; < 0 that
  // fraction of the cutting feed (-0.6 is 60 %). Rapid moves keep 0.
  // Last, after the pointer: the four bytes of padding behind it then hold
  // the torch state, M code or dwell time of those classes, which so take no
  // more room than a move (a loaded program holds each segment several times:
  // its source and its processed parts, and the cut path's copy).
  float feed = 0;

 protected:
  // line -1, points zero, bounds empty, feed 0, no comments.
  explicit ProfileSegment(SegmentKind kind);
  ProfileSegment(SegmentKind kind, int32_t line, const Position& end, float feed);
  ProfileSegment(const ProfileSegment&) = default;
  ProfileSegment& operator=(const ProfileSegment&) = delete;
};

class PSegmentRapidMove : public ProfileSegment {
 public:
  PSegmentRapidMove();
  PSegmentRapidMove(int32_t line, const Position& end, float feed);

  SegmentPtr CloneSegment() const override;
  std::unique_ptr<GItem> GraphicsItem() const override;
  std::ostream& OutputXML(std::ostream& out) const override;
  std::string GCode() const override;  // "G00 X .. Y .."
};

class PSegmentLinearMove : public ProfileSegment {
 public:
  PSegmentLinearMove();
  PSegmentLinearMove(int32_t line, const Position& end, float feed);
  // Line 0, feed 0 (drawing import).
  PSegmentLinearMove(const Position& start, const Position& end);

  SegmentPtr CloneSegment() const override;
  float Length() const override;  // x-y-z distance
  std::pair<SegmentPtr, SegmentPtr> Split(float length) const override;
  std::unique_ptr<GItem> GraphicsItem() const override;
  std::ostream& OutputXML(std::ostream& out) const override;
  std::string GCode() const override;  // "G01 X .. Y .."
};

class PSegmentLinearProbe : public ProfileSegment {
 public:
  PSegmentLinearProbe();
  PSegmentLinearProbe(int32_t line, const Position& end, float feed);

  SegmentPtr CloneSegment() const override;
  std::unique_ptr<GItem> GraphicsItem() const override;
  std::ostream& OutputXML(std::ostream& out) const override;
  std::string GCode() const override;  // "G38.2 X .. Y .."
};

// Runs counter-clockwise about its normal (right-hand rule): normal z >= 0 is
// a G3 arc, normal z < 0 a G2 arc. Start equal to end (within 0.001) is a full
// circle.
class PSegmentArcMove : public ProfileSegment {
 public:
  PSegmentArcMove();
  PSegmentArcMove(int32_t line, const Position& end, const Vector3& centre, const Vector3& normal,
                  float feed);
  // Feed 0 (drawing import).
  PSegmentArcMove(const Position& start, const Position& end, const Vector3& centre,
                  const Vector3& normal, int32_t line);

  SegmentPtr CloneSegment() const override;
  void UpdateBounds() override;
  float Length() const override;
  std::pair<SegmentPtr, SegmentPtr> Split(float length) const override;
  void AppendPoints(std::vector<Position>& out) const override;
  std::unique_ptr<GItem> GraphicsItem() const override;
  std::ostream& OutputXML(std::ostream& out) const override;
  void SetEnd(const Position& newEnd) override;
  void Translate(const Point& offset) override;
  void Transform(const Matrix4& m) override;
  std::string GCode() const override;  // "G2/G3 X .. Y .. I .. J .." (I, J relative to start)

  bool IsClockwise() const { return normal.z < 0; }
  // x-y distance from the end to the centre.
  float Radius() const;

  Vector3 centre;
  Vector3 normal;
};

// On a cutting table the spindle state switches the torch.
class PSegmentSpindle : public ProfileSegment {
 public:
  PSegmentSpindle();
  // position: where the switch happens (the end point); feed 0.
  PSegmentSpindle(int32_t line, const Position& position, SpindleState state);

  SegmentPtr CloneSegment() const override;
  std::unique_ptr<GItem> GraphicsItem() const override;
  std::ostream& OutputXML(std::ostream& out) const override;
  bool IsSpindleOn() const override { return state != SpindleOff; }
  bool IsSpindleOff() const override { return state == SpindleOff; }
  std::string GCode() const override;  // "M5", "M3", "M4"; empty for any other state

  SpindleState state = SpindleOff;
};

class PSegmentMCode : public ProfileSegment {
 public:
  PSegmentMCode();
  PSegmentMCode(int32_t line, const Position& position, int32_t code);

  SegmentPtr CloneSegment() const override;
  std::unique_ptr<GItem> GraphicsItem() const override;
  std::ostream& OutputXML(std::ostream& out) const override;
  std::string GCode() const override;  // "M <code>"

  int32_t code = 0;
};

class PSegmentDelay : public ProfileSegment {
 public:
  PSegmentDelay();
  PSegmentDelay(int32_t line, const Position& position, float seconds);

  SegmentPtr CloneSegment() const override;
  std::unique_ptr<GItem> GraphicsItem() const override;  // none: null
  std::ostream& OutputXML(std::ostream& out) const override;
  std::string GCode() const override;  // "G04 P <seconds>"

  float seconds = 0;
};

// The segment's comments, each as "(" text ")" and a line end, then its G-code
// block without a line end.
std::ostream& WriteSegmentGCode(std::ostream& out, const ProfileSegment& segment);
// The same text appended to text.
void AppendSegmentGCode(std::string& text, const ProfileSegment& segment);

// The numeric word of a program-file block: letter, blank, value with four decimals.
std::string GCodeWord(const char* letter, float value);
// X and Y of end always; Z, A, B, C only where end differs from start.
std::string GCodeAxisWords(const Position& start, const Position& end);
