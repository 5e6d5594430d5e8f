#pragma once
// Everything the table view shows of the loaded program, prepared without a
// graphics context: contours in drawing order, each holding its display items
// in path order. A contour carries its kind (which of the three layers it
// belongs to: processed part, part before kerf, or the whole cut path), its
// colour slot and a callback saying whether it is currently enabled.
// render/ContourDrawing.h does the actual drawing.
//
// Thread rule: generated and read on the GUI thread, but for
// PrepareContoursOf, which any thread may run on a program of its own, and
// ContoursWithCutPath. The
// enabled tests read flags that the motion controller's thread writes
// (atomics).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "parts/GItem.h"
#include "parts/Profile.h"

class CncProgram;
class Profile;
class PartTreeNode;

// Selects the drawing operations and the style table's first key: values fixed.
enum ContourKind : int32_t {
  ContourProcessedPart = 1,  // a processed part or child (kerf, hole optimizer, leads applied)
  ContourSourcePart = 2,     // a part before kerf (drawn only with a kerf above 0.05 mm)
  ContourCutPath = 3,        // the whole cut path: rapids, leads and contours
};

// Colour index of a processed part contour, by part type; 0 for the other kinds.
inline constexpr int32_t kColourOuter = 0;
inline constexpr int32_t kColourHole = 1;
inline constexpr int32_t kColourOther = 2;

// Non-zero: the contour is enabled (still to be cut).
using ContourPredicate = std::function<unsigned int()>;

class Contour {
 public:
  Contour(int32_t kind, int32_t colour, ContourPredicate predicate);
  Contour(const Contour& other);  // clones the items
  Contour& operator=(const Contour& other);
  Contour(Contour&&) noexcept = default;
  Contour& operator=(Contour&&) noexcept = default;

  // Every item's Points, in item order.
  std::vector<Vector3> Points() const;
  unsigned int IsEnabled() const { return predicate ? predicate() : 1u; }

  std::vector<std::unique_ptr<GItem>> items;
  Box3 bounds;          // box of the items; empty at construction
  bool closed = false;  // drawn as a loop when true, else as a strip
  int32_t colour = 0;   // colour index
  int32_t kind = 0;     // a ContourKind
  ContourPredicate predicate;
};

class ContourList : public std::vector<Contour> {
 public:
  // Appends a new empty, open contour.
  void AddContour(int32_t kind, int32_t colour, ContourPredicate predicate);
  // Appends a clone to the last contour and grows its box; nothing without a contour.
  void AddItem(const GItem& item);
  void CloseLastContour();
  // Removes every contour; the box becomes empty.
  void Clear();
  // The box of every contour's box.
  void UpdateBounds();

  Box3 bounds;
};

class ProgramDisplayList {
 public:
  // program: not owned; it must outlive the list.
  explicit ProgramDisplayList(CncProgram* program);

  // Orders the program's parts (optimise) and plans it, then GenerateDisplayList.
  void Regenerate(bool optimise);
  // Rebuilds the contours from the program: the processed parts last first,
  // each followed by its children; with a kerf above 0.05 mm the parts as
  // loaded in list order; then the cut path.
  void GenerateDisplayList();
  // For a program read beside the window that is to take this list's
  // program's place through CncProgram::TakeLoaded: orders it (optimise) as
  // Regenerate does and makes its contours, leaving this list as it is; any
  // thread. The contours follow the parts to where that exchange puts them,
  // and the cut path's contour follows this list's program's cut path: show
  // them with TakeContours once the read program is in place, and not before.
  // Given up part by part once giveUp (may be null) is set: the list made
  // then is partial, to be thrown away.
  ContourList PrepareContoursOf(CncProgram& read, bool optimise, const std::atomic<bool>* giveUp = nullptr) const;
  // For a change of which parts are cut, made beside the window: the
  // contours of from as it stands, but for the cut path, which is path
  // (CncProgram::MakeCutPathApart's); any thread while nobody changes from's
  // parts but their enabled flags. Show them with TakeContours once path is
  // the cut path of this list's program.
  ContourList ContoursWithCutPath(const CncProgram& from, const Profile::SegmentList& path) const;
  // The program shown from now on (not owned; it must outlive the list or
  // the next Show): the one whose contours TakeContours takes next. Its
  // cut path's contour watches the program shown.
  void Show(CncProgram* shown) { program = shown; }
  // Shows contours PrepareContoursOf made; gives the ones shown before, for
  // the caller to drop (a large drawing takes a while to free).
  ContourList TakeContours(ContourList made);
  // One contour of the profile's display items; nothing for an empty profile.
  // parent: the part whose enabled flag also governs this contour, or null.
  void AddProfileToDisplayList(const Profile& profile, int32_t kind, int32_t colour, bool closed,
                               const PartTreeNode* parent);
  const ContourList& Contours() const { return contours; }
  // Stores the kerf on the program and rebuilds it; regenerate afterwards.
  void SetKerf(float kerf);

 private:
  // The contours of the program from, in GenerateDisplayList's order, added
  // to into; the cut path's are path's when given. Ends early, into partial,
  // once giveUp (may be null) is set.
  void AddProgram(const CncProgram& from, ContourList& into, const Profile::SegmentList* path = nullptr,
                  const std::atomic<bool>* giveUp = nullptr) const;
  static void AddProfileToDisplayList(const Profile& profile, int32_t kind, int32_t colour, bool closed,
                                      const PartTreeNode* parent, ContourList& into);
  // One contour of the segments' display items, shown while shown() gives
  // 1; nothing for no segments. id names the contour in the trace. Ends
  // early, the contour partial, once giveUp (may be null) is set.
  static void AddSegmentsToDisplayList(int32_t id, const Profile::SegmentList& segments, int32_t kind,
                                       int32_t colour, bool closed, ContourPredicate shown, ContourList& into,
                                       const std::atomic<bool>* giveUp = nullptr);

  CncProgram* program;
  ContourList contours;
};
