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

inline constexpr int kDrawingLevels = 2;
// Largest distance in mm between an arc and its chords, per level.
inline constexpr std::array<float, kDrawingLevels> kDrawingLevelTolerance{0.05f, 0.5f};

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
  // blocks of blockVertices fine-level vertices (at least 1).
  void Start(std::size_t contourCount, std::size_t blockVertices = kDrawingBlockVertices);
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
  std::size_t expected = 0;
  std::size_t contour = 0;  // next contour
  std::size_t item = 0;     // next item of it
  bool done = false;
};
