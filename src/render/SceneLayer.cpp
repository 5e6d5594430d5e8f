#include "render/SceneLayer.h"

#include <GL/glew.h>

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

SceneLayer::~SceneLayer() { Release(); }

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
  held = false;
  if (off) {
    return false;
  }
  // GLEW's entry points: null where the GL has no framebuffer objects.
  if (glGenFramebuffers == nullptr || glBlitFramebuffer == nullptr || glRenderbufferStorageMultisample == nullptr) {
    TurnOff();
    return false;
  }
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
  const int w = key.viewport[0] + key.viewport[2];
  const int h = key.viewport[1] + key.viewport[3];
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
  heldKey = key;
  return true;
}

bool SceneLayer::HoldsAllButParts(const Key& key) const {
  if (!held) {
    return false;
  }
  Key other = key;
  other.partsVersion = heldKey.partsVersion;
  return other == heldKey;
}

bool SceneLayer::Begin(const Key& key, const std::array<int, 4>& rect) {
  if (!held || framebuffer == 0) {
    return false;
  }
  held = false;
  window = Bound(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect[0], rect[1], rect[2], rect[3]);
  scissored = true;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  heldKey = key;
  return true;
}

bool SceneLayer::End() {
  if (scissored) {
    glDisable(GL_SCISSOR_TEST);
    scissored = false;
  }
  glGetFloatv(GL_CURRENT_COLOR, leftColour.data());
  glGetFloatv(GL_LINE_WIDTH, &leftWidth);
  if (!Copy(framebuffer, window)) {
    TurnOff();
    return false;
  }
  held = true;
  return true;
}

bool SceneLayer::Show() {
  if (!Copy(framebuffer, Bound(GL_DRAW_FRAMEBUFFER_BINDING))) {
    TurnOff();
    return false;
  }
  glColor4fv(leftColour.data());
  glLineWidth(leftWidth);
  return true;
}

bool SceneLayer::Copy(unsigned int from, unsigned int to) {
  const GLuint read = Bound(GL_READ_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  const int x0 = heldKey.viewport[0], y0 = heldKey.viewport[1];
  const int x1 = x0 + heldKey.viewport[2], y1 = y0 + heldKey.viewport[3];
  // Same rectangle, same samples: a copy of the samples themselves.
  glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  return glGetError() == GL_NO_ERROR;
}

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
  const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn);
  // No memory for the buffers, or a size or sample count refused.
  return glGetError() == GL_NO_ERROR && complete;
}

void SceneLayer::TurnOff() {
  Release();
  off = true;
  if (glBindFramebuffer != nullptr) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  }
}

void SceneLayer::Release() {
  held = false;
  if (framebuffer != 0) {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depthStencil);
  }
  framebuffer = colour = depthStencil = 0;
  width = height = samples = 0;
}

std::size_t SceneLayer::Bytes() const {
  // Four bytes of colour and four of depth and stencil a sample.
  const std::size_t perPixel = 8 * static_cast<std::size_t>(samples > 0 ? samples : 1);
  return framebuffer != 0 ? perPixel * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}
