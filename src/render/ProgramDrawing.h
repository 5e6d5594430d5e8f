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
// A third level, the moving one, is what the scene draws while the view
// moves over a large program: the coarse level's points thinned so that
// each point kept lies more than the drawing's moving tolerance from the one
// kept before it (about a pixel of the view that shows the whole program),
// the last point of every contour always kept. Points left out lie within
// the tolerance of the point kept before them, so the thinned contour stays
// within the tolerance of the coarse one. A closed contour all within the
// tolerance of its first point (a hole or a part smaller than about a pixel
// of that view) has no points at this level: it is not drawn while the view
// moves.
//
// The vertices are kept in blocks of a bounded size, each put by the scene
// in a GL buffer of its own once it is full, so that neither the arrays'
// growth nor a buffer's making costs a frame in proportion to the whole
// program. A
// block is full once it holds its size of fine-level vertices; a closed
// contour stays whole in one block (a loop and a fan cannot be cut), which
// may take that block past its size by that contour, and an open one is cut
// between two items into pieces in consecutive blocks, each piece after the
// first starting again at the vertex the one before ended on, so that the
// strip stays joined.
//
// Thread rule: one thread (the GUI thread); no GL here.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/GeometryTypes.h"
#include "parts/ProgramDisplayList.h"

// The fine and coarse levels of detail, then the moving level.
inline constexpr int kDrawingLevels = 3;
inline constexpr int kDetailLevels = 2;
inline constexpr int kMovingLevel = 2;
// Largest distance in mm between an arc and its chords, per level of detail.
inline constexpr std::array<float, kDetailLevels> kDrawingLevelTolerance{0.05f, 0.5f};

// The level to draw at for a pixel of the given world length: the coarse
// one once its tolerance is at most half a pixel.
int DrawingLevelForPixel(float pixelSize);

// How many chords of the arc walk's 64 steps (64, 32, ..., 1: every step,
// every second, ...) keep an arc of radius r and sweep within tolerance.
int ArcChords(float radius, float sweep, float tolerance);

// Fine-level vertices a block holds before the next contour goes in a new
// one: 2 MB of them.
inline constexpr std::size_t kDrawingBlockVertices = std::size_t{1} << 18;

// Contours drawn alike: their first vertices (in their block) and counts,
// per level, drawn with one call per block.
struct DrawBatch {
  // The entries from the previous run's end up to end lie in block.
  struct Run {
    uint32_t block = 0;
    uint32_t end = 0;
  };
  int32_t kind = 0;   // the style's first key
  int32_t style = 0;  // the style's second key
  bool closed = false;
  std::array<std::vector<int32_t>, kDrawingLevels> firsts;
  std::array<std::vector<int32_t>, kDrawingLevels> counts;
  std::vector<Run> runs;

  bool Empty() const { return firsts[0].empty(); }
  std::size_t Bytes() const;
};

class ProgramDrawing {
 public:
  // One contour, or a piece of an open one, in one block.
  struct Drawn {
    std::array<uint32_t, kDrawingLevels> first{};  // in the block
    std::array<uint32_t, kDrawingLevels> count{};
    uint32_t block = 0;
    uint32_t source = 0;  // index in the contour list
    int32_t kind = 0;
    int32_t style = 0;  // the first item's
    bool closed = false;
  };

  // x, y pairs, per level.
  struct Block {
    std::array<std::vector<float>, kDrawingLevels> vertices;
  };

  // Forgets everything and starts a drawing of a list of n contours, in
  // blocks of blockVertices fine-level vertices (at least 1), its moving
  // level thinned to movingTolerance mm (0 keeps every distinct point of
  // the coarse level).
  void Start(std::size_t contourCount, std::size_t blockVertices = kDrawingBlockVertices,
             float movingTolerance = 0);
  // Adds items until the list is done or the deadline has passed; true once
  // every contour is in. A list whose size is no longer the one started with
  // starts over.
  bool Continue(const ContourList& contours, std::chrono::steady_clock::time_point deadline);
  bool Done() const { return done; }
  // The size of the list the drawing was started with.
  std::size_t ContourCount() const { return expected; }
  // The blocks that take no more vertices: all of them once done.
  std::size_t FullBlocks() const { return done || blocks.empty() ? blocks.size() : blocks.size() - 1; }
  // The enabled processed-part contours of the list, as lines.
  void MakeEnabledBatches(const ContourList& contours, DrawBatch& loops, DrawBatch& strips) const;
  // Drops a full block's vertex arrays (once uploaded); the batches stay.
  void ReleaseBlock(std::size_t index);
  // Bytes held by the arrays and the batches.
  std::size_t Bytes() const;

  std::vector<Block> blocks;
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
  // Puts a point of the moving level, if it lies beyond the tolerance of
  // the point kept before it; else holds it as the contour's last so far.
  void PutMoving(float x, float y);
  // Puts the point held, the contour's last, if it is not the one kept;
  // takes back the first point of a closed contour that kept no other.
  void EndMoving(bool closed);
  // Opens a piece of the contour at the end of the last block, in a new
  // block if that one is full.
  void BeginPiece(const Contour& contour);
  // Closes the last piece and puts it in its batch.
  void EndPiece();
  void EndContour(const Contour& contour);
  bool BlockFull() const;

  // The outline batches by kind, style and closed, as their index.
  using BatchKey = std::pair<std::pair<int32_t, int32_t>, bool>;
  std::map<BatchKey, std::size_t> partBatch;
  std::map<BatchKey, std::size_t> otherBatch;
  std::size_t blockVertices = kDrawingBlockVertices;
  float movingTolerance = 0;  // mm
  // The moving level's last point kept in the contour, and the last point
  // after it, held back as it lies within the tolerance.
  std::array<float, 2> movingKept{};
  std::array<float, 2> movingHeld{};
  bool movingKeeps = false;         // a point of the contour is kept
  std::size_t movingKeptCount = 0;  // points of the contour kept
  bool movingHolds = false;         // a point is held back
  std::size_t expected = 0;
  std::size_t contour = 0;  // next contour
  std::size_t item = 0;     // next item of it
  bool done = false;
};
