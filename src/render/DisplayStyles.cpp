#include "render/DisplayStyles.h"

#include <GL/gl.h>

namespace {

struct StartEntry {
  int kind, style;
  DisplayStyle value;
};

// Kind 0 the scene's own marks; 1 processed parts by colour index or item
// style; 2 parts before kerf; 3 the cut path by item style.
constexpr StartEntry kStartStyles[] = {
    {0, 0, {0, 0, 1, 1, 1}},          {0, 1, {1, 0, 1, 1, 1}},          {0, 2, {0, 1, 1, 1, 1}},
    {0, 3, {1, 1, 0, 1, 1}},          {0, 4, {0, 0, 1, 1, 1}},          {1, 0, {0.135f, 0.25f, 0.35f, 1, 1}},
    {1, 1, {0.135f, 0.25f, 0.35f, 1, 1}}, {1, 2, {0.27f, 0.5f, 0.7f, 1, 1}}, {2, 0, {0.5f, 0.5f, 0.5f, 1, 1}},
    {2, 1, {0.5f, 0.5f, 0.5f, 1, 1}}, {2, 2, {0.5f, 0.5f, 0.5f, 1, 1}}, {2, 3, {0.5f, 0.5f, 0.5f, 1, 1}},
    {2, 4, {0.5f, 0.5f, 0.5f, 1, 1}}, {3, 0, {1, 1, 1, 0.15f, 2}},      {3, 1, {0.5f, 0.5f, 0.5f, 1, 2}},
    {3, 2, {0.5f, 0.5f, 0.5f, 1, 2}}, {3, 3, {0.5f, 0.5f, 1, 1, 1}},    {3, 4, {1, 0, 1, 1, 1}},
};
static_assert(sizeof kStartStyles / sizeof kStartStyles[0] == 18);

}  // namespace

DisplayStyles::DisplayStyles() {
  for (const StartEntry& e : kStartStyles) {
    table[MakeKey(e.kind, e.style)] = e.value;
  }
}

const DisplayStyle& DisplayStyles::Find(int kind, int style) {
  return table.try_emplace(MakeKey(kind, style), DisplayStyle{1, 1, 1, 1, 0}).first->second;
}

void DisplayStyles::SetDisplayStyle(int kind, int style) {
  const DisplayStyle& s = Find(kind, style);
  glColor4f(s.red, s.green, s.blue, s.alpha);
  // GL refuses a width of 0 with an error left for the next glGetError and
  // keeps the width it has: keep it without the error.
  if (s.width > 0) {
    glLineWidth(static_cast<GLfloat>(s.width));
  }
}
