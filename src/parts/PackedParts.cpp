#include "parts/PackedParts.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "parts/PartTree.h"

static_assert(sizeof(PackedPart) == 48, "a loaded program holds a record a part and hole");

namespace {

constexpr uint8_t kLongName = 255;

// Bit for bit, so that what is read back is what was stored.
bool SameBits(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof(Rect)) == 0; }

template <class T>
void Put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T Get(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

void PackedPart::Unpack(Profile::SegmentList& in, Profile::SegmentList& contour, Profile::SegmentList& out) const {
  if (segments.empty()) {
    in.clear();
    contour.clear();
    out.clear();
    return;
  }
  segments.Unpack({&in, &contour, &out});
}

void PackedPartList::swap(PackedPartList& other) noexcept {
  parts.swap(other.parts);
  stored.swap(other.stored);
}

void PackedPartList::Reserve(std::size_t count) {
  parts.reserve(count);
  // A name of a dozen bytes and its size, as the parts of a program are
  // named.
  stored.reserve(count * 14);
}

std::size_t PackedPartList::Take(PartTreeNode& node) {
  PackedPart part;
  if (!node.leadIn.empty() || !node.empty() || !node.leadOut.empty()) part.segments = PackPartSegments(node);
  // The lists' room goes too: the node is dropped only once its whole
  // subtree is packed.
  Profile::SegmentList().swap(node.leadIn);
  Profile::SegmentList().swap(node);
  Profile::SegmentList().swap(node.leadOut);
  part.bounds = node.bounds;
  part.id = node.Id();
  part.type = node.type;
  part.closed = node.closed;
  part.leadInClosed = node.leadIn.closed;
  part.leadOutClosed = node.leadOut.closed;
  part.enabled = node.Profile::IsEnabled();
  part.leadInEnabled = node.leadIn.IsEnabled();
  part.leadOutEnabled = node.leadOut.IsEnabled();
  part.partEnabled = node.partEnabled.load();
  // Wider than the ids, so that the part's id plus 2 cannot overflow.
  const int64_t id = node.Id();
  part.ownLeadIds = node.leadIn.Id() != id + 1 || node.leadOut.Id() != id + 2;
  part.ownLeadBounds = !SameBits(node.leadIn.bounds, Rect()) || !SameBits(node.leadOut.bounds, Rect());
  part.ownBox = !SameBits(node.box, node.bounds);

  part.storedAt = stored.size();
  // A name's size in a byte; a longer name's after a byte of 255.
  if (node.name.size() < kLongName) {
    Put(stored, static_cast<uint8_t>(node.name.size()));
  } else {
    Put(stored, kLongName);
    Put(stored, static_cast<uint64_t>(node.name.size()));
  }
  stored += node.name;
  if (part.ownLeadIds) {
    Put(stored, node.leadIn.Id());
    Put(stored, node.leadOut.Id());
  }
  if (part.ownLeadBounds) {
    Put(stored, node.leadIn.bounds);
    Put(stored, node.leadOut.bounds);
  }
  if (part.ownBox) Put(stored, node.box);
  parts.push_back(std::move(part));
  return parts.size() - 1;
}

void PackedPartList::Trim() {
  parts.shrink_to_fit();
  // Copied only when a quarter of it is spare: a large store is held twice
  // while it is copied.
  if (stored.capacity() - stored.size() > stored.size() / 4) stored.shrink_to_fit();
}

PackedPartFields PackedPartList::Fields(const PackedPart& part, std::array<Profile::SegmentList, 3>* room) const {
  PackedPartFields fields;
  if (room != nullptr) {
    auto& [in, contour, out] = *room;
    part.Unpack(in, contour, out);
    fields.leadIn.segments = &in;
    fields.contour.segments = &contour;
    fields.leadOut.segments = &out;
  }
  fields.contour.closed = part.closed;
  fields.contour.bounds = part.bounds;
  fields.contour.enabled = part.enabled;
  fields.contour.id = part.id;
  fields.type = part.type;
  fields.leadIn.closed = part.leadInClosed;
  fields.leadIn.enabled = part.leadInEnabled;
  fields.leadOut.closed = part.leadOutClosed;
  fields.leadOut.enabled = part.leadOutEnabled;
  const char* at = stored.data() + part.storedAt;
  uint64_t nameSize = Get<uint8_t>(at);
  if (nameSize == kLongName) nameSize = Get<uint64_t>(at);
  fields.name = std::string_view(at, nameSize);
  at += nameSize;
  if (part.ownLeadIds) {
    fields.leadIn.id = Get<int32_t>(at);
    fields.leadOut.id = Get<int32_t>(at);
  } else {
    fields.leadIn.id = part.id + 1;
    fields.leadOut.id = part.id + 2;
  }
  if (part.ownLeadBounds) {
    fields.leadIn.bounds = Get<Rect>(at);
    fields.leadOut.bounds = Get<Rect>(at);
  }
  fields.box = part.ownBox ? Get<Rect>(at) : part.bounds;
  return fields;
}
