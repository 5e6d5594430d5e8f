#pragma once
// A picture of the program kept between frames: an off-screen framebuffer of
// the window's size, samples and depth and stencil formats, that the scene
// draws a large program into once and then shows in every frame that would
// draw the same thing. On the software renderer, a whole nest of a million
// lines takes a second or two to draw. Once drawn, the picture's samples are
// resolved into a texture of one texel a pixel, and a frame shows it as one
// textured rectangle over the viewport: the window's samples of a pixel all
// take the pixel's resolved colour, which the window resolves to the same
// colour again. Copying every sample of colour and depth instead took a
// still frame of a large nest several times a small program's frame on the
// software renderer. Only the rectangle the program's drawing lies in is
// shown: around it the picture holds nothing but the clear values, which
// the frame has already put there. The picture leaves the window's depth as the frame
// cleared it: what is drawn after it in the frame (the markers, in the
// program's plane) is drawn over it, as over the program itself. Where only
// the parts to cut changed, the scene draws again just the rectangle around
// them.
//
// What the picture was drawn from is its key: whatever the scene would draw
// differently (the matrices, the viewport, the clear values the frame began
// with, the depth range, the drawing's version, the styles) makes a key of
// its own.
//
// Thread rule: GUI thread with the context current.
// Failure rule: where the GL has no framebuffer objects, cannot make one
// like the window's or refuses the copy, Begin or End returns false and the
// layer stays off from then on: the scene draws straight into the window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "render/DisplayStyles.h"

class SceneLayer {
 public:
  struct Key {
    std::array<float, 16> projection{};
    std::array<float, 16> modelView{};
    std::array<int, 4> viewport{};
    std::array<float, 4> clearColour{};
    double clearDepth = 1;
    std::array<double, 2> depthRange{};
    uint64_t version = 0;       // the drawing's, bumped at every change of it
    uint64_t partsVersion = 0;  // bumped at every new list of the parts to cut
    int level = 0;
    std::array<float, 4> enabledColour{};
    std::map<DisplayStyles::Key, DisplayStyle> styles;
    bool operator==(const Key&) const = default;
  };

  SceneLayer() = default;
  // Deletes the framebuffer (the context must be current if one exists).
  ~SceneLayer();
  SceneLayer(const SceneLayer&) = delete;
  SceneLayer& operator=(const SceneLayer&) = delete;

  // The key of what the frame would draw now, read from the current GL
  // state; the caller fills in version, level, colour and styles.
  static Key CurrentKey();
  // The picture of key is held whole.
  bool Holds(const Key& key) const { return held && key == heldKey; }
  // A picture is held that differs from key's at most in the parts to cut.
  bool HoldsAllButParts(const Key& key) const;
  // Shows the picture held in the window's framebuffer, with the colour
  // and line width the drawing left; false (the layer now off) if the GL
  // refused. Of the picture only `drawn` is shown (x, y, width, height in
  // window pixels, within the viewport): what the drawing reaches.
  [[nodiscard]] bool Show(const std::array<int, 4>& drawn);
  // Makes the framebuffer current for drawing the picture of key, cleared as
  // the window's was; false when the layer cannot be had (it is then off).
  [[nodiscard]] bool Begin(const Key& key);
  // The same for a rectangle of the picture held (x, y, width, height in
  // window pixels): only that is cleared and drawn, the rest kept.
  [[nodiscard]] bool Begin(const Key& key, const std::array<int, 4>& rect);
  // Ends the picture begun, keeps it and shows `drawn` of it in the
  // window, as Show; false (the layer now off, the window unchanged) if the
  // GL refused.
  [[nodiscard]] bool End(const std::array<int, 4>& drawn);
  // Frees the framebuffer; the layer may be made again.
  void Release();
  bool Off() const { return off; }
  // Bytes of its buffers (colour and depth-stencil, every sample) and of
  // the resolved picture.
  std::size_t Bytes() const;

 private:
  // Buffers of the window's size, samples and colour channels (with or
  // without alpha: blending rounds as the buffer's format does).
  bool Make(int width, int height, int samples, int alphaBits);
  // Resolves the picture's samples into the texture.
  bool Resolve();
  // Draws the texture's rectangle `drawn` into the same rectangle of the
  // draw framebuffer `to`.
  bool Draw(unsigned int to, const std::array<int, 4>& drawn);
  void TurnOff();

  unsigned int framebuffer = 0;
  unsigned int colour = 0;        // renderbuffer
  unsigned int depthStencil = 0;  // renderbuffer
  unsigned int resolved = 0;      // framebuffer of the texture
  unsigned int texture = 0;       // the picture, one texel a pixel
  int width = 0, height = 0, samples = 0;
  bool alpha = false;
  unsigned int window = 0;  // the draw framebuffer the frame draws into
  bool held = false;
  bool off = false;
  bool scissored = false;  // a rectangle is being drawn
  Key heldKey;
  std::array<float, 4> leftColour{};  // GL state the drawing left
  float leftWidth = 1;
};
