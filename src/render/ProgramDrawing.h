#pragma once
// The loaded program's drawing as plain vertex arrays, made from the program
// display list a stretch at a time so that no frame waits for a whole large
// program: each frame adds contours until its time is up, and the scene
// shows the drawing once every contour is in.
//
// Each contour's points are kept at two levels of detail: the straight items
// as they are and every arc as chords of the arc walk's own points, as few as
// keep the chords within the level's tolerance of the arc (the fine level
// for close views, the coarse one where a pixel is a millimetre or more).
// The closed processed-part contours are filled by the scene with the
// stencil buffer under the odd rule, so nothing is tessellated.
//
// Thread rule: one thread (the GUI thread); no GL here.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/GeometryTypes.h"
#include "parts/ProgramDisplayList.h"

inline constexpr int kDrawingLevels = 2;
// Largest distance in mm between an arc and its chords, per level.
inline constexpr std::array<float, kDrawingLevels> kDrawingLevelTolerance{0.05f, 0.5f};

// The level to draw at for a pixel of the given world length: the coarse
// one once its tolerance is at most half a pixel.
int DrawingLevelForPixel(float pixelSize);

// How many chords of the arc walk's 64 steps (64, 32, ..., 1: every step,
// every second, ...) keep an arc of radius r and sweep within tolerance.
int ArcChords(float radius, float sweep, float tolerance);

// Contours drawn with one call: their first vertices and counts, per level.
struct DrawBatch {
  int32_t kind = 0;   // the style's first key
  int32_t style = 0;  // the style's second key
  bool closed = false;
  std::array<std::vector<int32_t>, kDrawingLevels> firsts;
  std::array<std::vector<int32_t>, kDrawingLevels> counts;

  bool Empty() const { return firsts[0].empty(); }
  std::size_t Bytes() const;
};

class ProgramDrawing {
 public:
  struct Drawn {
    std::array<uint32_t, kDrawingLevels> first{};
    std::array<uint32_t, kDrawingLevels> count{};
    uint32_t source = 0;  // index in the contour list
    int32_t kind = 0;
    int32_t style = 0;  // the first item's
    bool closed = false;
  };

  // Forgets everything and starts a drawing of a list of n contours.
  void Start(std::size_t contourCount);
  // Adds items until the list is done or the deadline has passed; true once
  // every contour is in and the batches are made. A list whose size is no
  // longer the one started with starts over.
  bool Continue(const ContourList& contours, std::chrono::steady_clock::time_point deadline);
  bool Done() const { return done; }
  // The enabled processed-part contours of the list, as lines.
  void MakeEnabledBatches(const ContourList& contours, DrawBatch& loops, DrawBatch& strips) const;
  // Drops the vertex arrays (once uploaded); the batches stay.
  void ReleaseVertices();
  // Bytes held by the arrays and the batches.
  std::size_t Bytes() const;

  // x, y pairs, per level.
  std::array<std::vector<float>, kDrawingLevels> vertices;
  std::vector<Drawn> drawn;
  // The closed processed-part contours, drawn as fans into the stencil.
  DrawBatch fill;
  // The style the filled area takes: the one set last while the parts were
  // gone through (a part's colour, or an open part's first item's style).
  int32_t fillKind = ContourProcessedPart;
  int32_t fillStyle = 0;
  Box3 fillBounds;
  // Open processed-part contours and the other kinds, outlined by style.
  std::vector<DrawBatch> partOutlines;
  std::vector<DrawBatch> otherOutlines;

 private:
  void AddItem(const GItem& item);
  void EndContour(const Contour& contour);
  void MakeBatches();

  std::size_t expected = 0;
  std::size_t contour = 0;  // next contour
  std::size_t item = 0;     // next item of it
  bool done = false;
};
