// Work files come from disk and may be damaged: loading segment records from
// any bytes must either succeed or throw, and what loads must copy, measure,
// write and draw without fault.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <vector>

#include "parts/GItem.h"
#include "parts/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputArchive in(data, size);
  std::vector<SegmentPtr> segments;
  try {
    in(segments);
  } catch (const std::exception&) {
    return 0;
  }
  Profile profile;
  for (SegmentPtr& s : segments) {
    profile.push_back(std::move(s));
  }
  Profile copy(profile);
  std::ostringstream text;
  copy.WriteGCode(text);
  for (const SegmentPtr& s : copy) {
    s->OutputXML(text);
    if (std::unique_ptr<GItem> item = s->GraphicsItem()) {
      item->Points();
      item->Bounds();
    }
  }
  copy.LinkSegments();
  copy.UpdateBounds();
  copy.SignedArea();
  copy.Length();
  copy.MergeCollinearMoves();
  copy.Reverse();
  return 0;
}
