#pragma once
// Display styles: the colour and line width the scene draws each kind of
// thing in, keyed by (kind, style). For the program's contours the kind is a
// ContourKind and the style a GItemStyle or a colour index.
//
// Thread rule: GUI thread only; SetDisplayStyle needs a current GL context.
#include <cstdint>
#include <map>
#include <utility>

struct DisplayStyle {
  float red = 1, green = 1, blue = 1, alpha = 1;
  uint32_t width = 0;  // line width in pixels
  bool operator==(const DisplayStyle&) const = default;
};

// What drawing code needs of the scene's styles.
class DisplayStyleService {
 public:
  virtual ~DisplayStyleService() = default;
  // Makes the style of (kind, style) current; an unknown key is first added
  // as white with width 0. Never fails.
  virtual void SetDisplayStyle(int kind, int style) = 0;
};

class DisplayStyles : public DisplayStyleService {
 public:
  // (kind, style) as unsigned 32-bit numbers, ordered by kind first.
  using Key = std::pair<uint32_t, uint32_t>;

  // The table the scene starts with (18 entries).
  DisplayStyles();

  // The style of the key, adding white with width 0 when the key is new.
  const DisplayStyle& Find(int kind, int style);
  // glColor4f and glLineWidth from Find.
  void SetDisplayStyle(int kind, int style) override;

  const std::map<Key, DisplayStyle>& Table() const { return table; }
  void Set(int kind, int style, const DisplayStyle& value) { table[MakeKey(kind, style)] = value; }
  static Key MakeKey(int kind, int style) { return {static_cast<uint32_t>(kind), static_cast<uint32_t>(style)}; }

 private:
  std::map<Key, DisplayStyle> table;
};
