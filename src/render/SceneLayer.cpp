/*
 * Draws the scene into an off-screen multisampled framebuffer and keeps the result as a texture,
 * so that a frame whose Key is unchanged can be shown again as one textured rectangle. A redraw
 * runs Begin, then the caller's drawing, then End, which resolves the samples into the texture and
 * draws that into the window's framebuffer; Show repeats only the last step. The held flag is true
 * only between a successful End and the next Begin or Release. When a step fails, TurnOff frees
 * the GL objects and makes Begin refuse from then on, and the false returned tells the caller.
 */
#include "render/SceneLayer.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

// The window's depth and stencil as the layer copies them: the packed 24-bit
// depth and 8-bit stencil of the usual window, the one format a copy of
// depth between two framebuffers is sure to be taken in.
constexpr int kDepthBits = 24;
constexpr int kStencilBits = 8;

GLuint Bound(GLenum binding) {
  GLint name = 0;
  glGetIntegerv(binding, &name);
  return static_cast<GLuint>(name);
}

}  // namespace

// Release deletes GL objects if there are any, so the context that made them must be current here.
SceneLayer::~SceneLayer() { Release(); }

// Reads back the GL state that decides how the picture looks, so it must be called once the
// frame's matrices, viewport and clear values are set. partsVersion does not come from GL and is
// left as Key initialises it.
SceneLayer::Key SceneLayer::CurrentKey() {
  Key key;
  glGetFloatv(GL_PROJECTION_MATRIX, key.projection.data());
  glGetFloatv(GL_MODELVIEW_MATRIX, key.modelView.data());
  glGetIntegerv(GL_VIEWPORT, key.viewport.data());
  glGetFloatv(GL_COLOR_CLEAR_VALUE, key.clearColour.data());
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &key.clearDepth);
  glGetDoublev(GL_DEPTH_RANGE, key.depthRange.data());
  return key;
}

bool SceneLayer::Begin(const Key& key) {
  // Dropped before anything can fail: a redraw that never reaches End must not pass for a finished
  // picture.
  held = false;
  if (off) {
    return false;
  }
  // GLEW's entry points: null where the GL has no framebuffer objects.
  if (glGenFramebuffers == nullptr || glBlitFramebuffer == nullptr || glRenderbufferStorageMultisample == nullptr) {
    TurnOff();
    return false;
  }
  // Noted before the binding changes, since End draws into this framebuffer and TurnOff binds it
  // again.
  window = Bound(GL_DRAW_FRAMEBUFFER_BINDING);
  GLint windowSamples = 0, depthBits = 0, stencilBits = 0, alphaBits = 0;
  glGetIntegerv(GL_SAMPLES, &windowSamples);
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  if (depthBits != kDepthBits || stencilBits != kStencilBits) {
    TurnOff();
    return false;
  }
  // The buffers reach from the window's origin to the viewport's far corner, so window coordinates
  // serve as texel coordinates unshifted: a viewport at 10, 20 of 800 by 600 needs 810 by 620.
  const int w = key.viewport[0] + key.viewport[2];
  const int h = key.viewport[1] + key.viewport[3];
  // The buffers are remade only when size, sample count or the presence of alpha differs from
  // those they were made with.
  if (framebuffer == 0 || w != width || h != height || windowSamples != samples || (alphaBits > 0) != alpha) {
    Release();
    if (!Make(w, h, windowSamples, alphaBits)) {
      TurnOff();
      return false;
    }
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // Cleared as the frame's was: the key holds the clear values.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Stored now, while held is still false, because Draw takes the viewport from it during End.
  heldKey = key;
  return true;
}

// Compares the keys with partsVersion made equal, so a change from version 4 to 5 alone still
// gives true. The picture can then be mended with the Begin that takes a rectangle.
bool SceneLayer::HoldsAllButParts(const Key& key) const {
  if (!held) {
    return false;
  }
  Key other = key;
  other.partsVersion = heldKey.partsVersion;
  return other == heldKey;
}

// Redraws only rect (x, y, width, height in window pixels) over the picture held. This works
// because Resolve only reads the multisampled buffer, which still has the last drawing's samples
// outside rect.
bool SceneLayer::Begin(const Key& key, const std::array<int, 4>& rect) {
  if (!held || framebuffer == 0) {
    return false;
  }
  held = false;
  window = Bound(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // The scissor limits both the clear below and the caller's drawing, and stays on until End.
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect[0], rect[1], rect[2], rect[3]);
  scissored = true;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  heldKey = key;
  return true;
}

bool SceneLayer::End(const std::array<int, 4>& drawn) {
  if (scissored) {
    // Must come before Resolve: the scissor test clips blits too, and the resolve has to cover the
    // whole buffer.
    glDisable(GL_SCISSOR_TEST);
    scissored = false;
  }
  // Show skips the scene's drawing, so the colour and line width it leaves behind are kept for
  // Show to set again.
  glGetFloatv(GL_CURRENT_COLOR, leftColour.data());
  glGetFloatv(GL_LINE_WIDTH, &leftWidth);
  if (!Resolve() || !Draw(window, drawn)) {
    TurnOff();
    return false;
  }
  held = true;
  return true;
}

// Draws the held picture into the framebuffer now bound. It checks neither held nor the key, so
// the caller must have done so.
bool SceneLayer::Show(const std::array<int, 4>& drawn) {
  if (!Draw(Bound(GL_DRAW_FRAMEBUFFER_BINDING), drawn)) {
    TurnOff();
    return false;
  }
  glColor4fv(leftColour.data());
  glLineWidth(leftWidth);
  return true;
}

// Averages the samples into the texture's framebuffer, colour only, and puts both bindings back.
// glGetError also reports an error still pending from earlier calls, which then counts as a
// failure here.
bool SceneLayer::Resolve() {
  const GLuint read = Bound(GL_READ_FRAMEBUFFER_BINDING);
  const GLuint draw = Bound(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
  // A resolve takes the whole buffer: its rectangles must be the same.
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  return glGetError() == GL_NO_ERROR;
}

bool SceneLayer::Draw(unsigned int to, const std::array<int, 4>& drawn) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  // Only the picture's texels reach the window: no test, blend, depth or
  // shader of the frame's state applies to them, and all of it is put back.
  GLint activeTexture = GL_TEXTURE0, program = 0;
  // The active unit and the program are saved by hand, as glPushAttrib does not cover the program
  // and the push below happens with unit 0 already selected.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Replace mode keeps the current colour from tinting the texels.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // The rectangle, texel for pixel: its corners in the texture and in the
  // viewport's -1 to 1.
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  // At least 1, so that an empty viewport does not divide by zero.
  const auto vw = static_cast<float>(std::max(heldKey.viewport[2], 1));
  const auto vh = static_cast<float>(std::max(heldKey.viewport[3], 1));
  const std::array<float, 2> xs{static_cast<float>(drawn[0]), static_cast<float>(drawn[0] + drawn[2])};
  const std::array<float, 2> ys{static_cast<float>(drawn[1]), static_cast<float>(drawn[1] + drawn[3])};
  const auto corner = [&](int i, int j) {
    glTexCoord2f(xs[i] / w, ys[j] / h);
    // With identity matrices these are clip coordinates. For a viewport at x 10 and 800 wide,
    // pixel 410 gives 2 * 400 / 800 - 1 = 0, the middle.
    glVertex2f(2 * (xs[i] - static_cast<float>(heldKey.viewport[0])) / vw - 1,
               2 * (ys[j] - static_cast<float>(heldKey.viewport[1])) / vh - 1);
  };
  glBegin(GL_QUADS);
  corner(0, 0);
  corner(1, 0);
  corner(1, 1);
  corner(0, 1);
  glEnd();
  // Each pop acts on the stack selected by the matrix mode, modelview at this point. The mode
  // itself is in none of the pushed groups and is left at modelview.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glUseProgram(static_cast<GLuint>(program));
  // After glPopAttrib, which would otherwise set the active unit back to 0.
  glActiveTexture(static_cast<GLenum>(activeTexture));
  return glGetError() == GL_NO_ERROR;
}

// Makes the multisampled framebuffer and the single-sampled one around the texture, leaving the
// previous bindings in place. On false, whatever was made stays in the members for TurnOff to
// free.
bool SceneLayer::Make(int w, int h, int s, int alphaBits) {
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &colour);
  glGenRenderbuffers(1, &depthStencil);
  width = w;
  height = h;
  samples = s;
  alpha = alphaBits > 0;
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, alphaBits > 0 ? GL_RGBA8 : GL_RGB8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_DEPTH24_STENCIL8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  const GLuint drawn = Bound(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
  bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The resolved picture: a resolve needs the same colour format.
  const GLuint boundTexture = Bound(GL_TEXTURE_BINDING_2D);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, w, h, 0, alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
               nullptr);
  glBindTexture(GL_TEXTURE_2D, boundTexture);
  glGenFramebuffers(1, &resolved);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  complete = complete && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn);
  // No memory for the buffers, or a size or sample count refused.
  return glGetError() == GL_NO_ERROR && complete;
}

void SceneLayer::TurnOff() {
  Release();
  off = true;
  // Deleting a bound framebuffer leaves 0 bound, so the window's is bound after Release. The
  // pointer is null where GL lacks framebuffer objects.
  if (glBindFramebuffer != nullptr) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  }
}

// The names are tested first so that no missing entry point is called, and zeroed after so that a
// second call does nothing and Begin makes new buffers.
void SceneLayer::Release() {
  held = false;
  if (framebuffer != 0) {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depthStencil);
  }
  if (resolved != 0) {
    glDeleteFramebuffers(1, &resolved);
  }
  if (texture != 0) {
    glDeleteTextures(1, &texture);
  }
  framebuffer = colour = depthStencil = resolved = texture = 0;
  width = height = samples = 0;
}

// An estimate: 4 samples at 1000 by 500 give 8 * 4 + 4 = 36 bytes a pixel, 18,000,000 in all. Zero
// samples count as one.
std::size_t SceneLayer::Bytes() const {
  // Four bytes of colour and four of depth and stencil a sample, and four
  // of the resolved picture a pixel.
  const std::size_t perPixel = 8 * static_cast<std::size_t>(samples > 0 ? samples : 1) + 4;
  return framebuffer != 0 ? perPixel * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}
