// Parameter texts come from the settings database and from XML files. Any text
// must either parse or throw, and a parsed value's text form must read back to
// the same text.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "params/Parameter.h"

namespace {

// p takes the fuzzed text and again takes only what p writes. A text that p refuses by throwing
// ends the check as a pass.
void Check(ParameterBase& p, ParameterBase& again, const std::string& text, int component) {
  try {
    p.FromString(text, component);
  } catch (const std::exception&) {
    return;
  }
  const std::string written = p.ToString();
  // Outside the try on purpose of the check: if p's own written text is refused, the exception
  // escapes and stops the run, just as a mismatch does.
  again.FromString(written);
  if (again.ToString() != written) std::terminate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Maps the first byte to -1 .. 6: '1' is 49, 49 % 8 is 1, giving component 0. That byte also
  // stays in the text as its first character.
  const int component = size > 0 ? static_cast<int>(data[0] % 8) - 1 : -1;

  ParameterUInt u{"U", 1, BoardScope, Persistent}, u2{"U", 1, BoardScope, Persistent};
  ParameterUInt64 l{"L", 2, BoardScope, Persistent}, l2{"L", 2, BoardScope, Persistent};
  ParameterFloat f{"F", 3, BoardScope, Persistent}, f2{"F", 3, BoardScope, Persistent};
  ParameterBool b{"B", 4, BoardScope, Persistent}, b2{"B", 4, BoardScope, Persistent};
  ParameterPoint pt{"P", 5, BoardScope, Persistent}, pt2{"P", 5, BoardScope, Persistent};
  ParameterPosition pos{"Q", 6, BoardScope, Persistent}, pos2{"Q", 6, BoardScope, Persistent};
  ParameterPositionI posI{"R", 7, BoardScope, Persistent}, posI2{"R", 7, BoardScope, Persistent};
  ParameterInputPin pin{"I", 8, BoardScope, Persistent}, pin2{"I", 8, BoardScope, Persistent};
  ParameterString s{"S", 9, ApplicationScope, Persistent}, s2{"S", 9, ApplicationScope, Persistent};
  ParameterBase* pairs[][2] = {{&u, &u2},     {&l, &l2},       {&f, &f2},     {&b, &b2}, {&pt, &pt2},
                               {&pos, &pos2}, {&posI, &posI2}, {&pin, &pin2}, {&s, &s2}};
  for (auto& pair : pairs) {
    // Both checks use the same pair, so the parse with a component starts from whatever state the
    // parse with -1 left in p.
    Check(*pair[0], *pair[1], text, -1);
    Check(*pair[0], *pair[1], text, component);
  }
  return 0;
}
