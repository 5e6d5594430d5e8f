#include "parts/SegmentArchive.h"

#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "core/Geometry.h"
#include "parts/ProfileSegment.h"

namespace {

// Kind, line, end, start, bounds, feed, comments: 76 bytes and the comments.
void SaveBase(OutputArchive& archive, const ProfileSegment& s) {
  archive(static_cast<int32_t>(s.kind), s.line, s.end, s.start, s.bounds.min.x, s.bounds.min.y,
          s.bounds.max.x, s.bounds.max.y, s.feed, s.comments);
}

// Reads the base record into s. The stored kind must be the class's own:
// users of a path cast a segment to its class by its kind, so a record that
// disagrees (a damaged or foreign work file) would make them read a wrong
// object.
void LoadBase(InputArchive& archive, ProfileSegment& s) {
  int32_t kind = 0;
  archive(kind);
  if (kind != static_cast<int32_t>(s.kind)) {
    throw std::runtime_error("Segment record of kind " + std::to_string(kind) +
                             " does not match its class.");
  }
  archive(s.line, s.end, s.start, s.bounds.min.x, s.bounds.min.y, s.bounds.max.x, s.bounds.max.y,
          s.feed, s.comments);
}

void SaveArc(OutputArchive& archive, const PSegmentArcMove& s) {
  SaveBase(archive, s);
  archive(s.centre.x, s.centre.y, s.centre.z, s.normal.x, s.normal.y, s.normal.z);
}

void LoadArc(InputArchive& archive, PSegmentArcMove& s) {
  LoadBase(archive, s);
  archive(s.centre.x, s.centre.y, s.centre.z, s.normal.x, s.normal.y, s.normal.z);
}

void SaveSpindle(OutputArchive& archive, const PSegmentSpindle& s) {
  SaveBase(archive, s);
  archive(static_cast<int32_t>(s.state));
}

void LoadSpindle(InputArchive& archive, PSegmentSpindle& s) {
  LoadBase(archive, s);
  int32_t state = 0;
  archive(state);
  s.state = static_cast<SpindleState>(state);  // any value: it writes no G-code
}

void SaveMCode(OutputArchive& archive, const PSegmentMCode& s) {
  SaveBase(archive, s);
  archive(s.code);
}

void LoadMCode(InputArchive& archive, PSegmentMCode& s) {
  LoadBase(archive, s);
  archive(s.code);
}

void SaveDelay(OutputArchive& archive, const PSegmentDelay& s) {
  SaveBase(archive, s);
  archive(s.seconds);
}

void LoadDelay(InputArchive& archive, PSegmentDelay& s) {
  LoadBase(archive, s);
  archive(s.seconds);
}

// Registers class T whose record is written by save and read by load into a
// new default T.
template <typename T>
void Register(uint64_t typeId, void (*save)(OutputArchive&, const T&),
              void (*load)(InputArchive&, T&)) {
  RegisterSerializable<T>(typeId, save, load);
}

template <typename T>
void RegisterPlain(uint64_t typeId) {
  Register<T>(
      typeId, [](OutputArchive& a, const T& s) { SaveBase(a, s); },
      [](InputArchive& a, T& s) { LoadBase(a, s); });
}

}  // namespace

void RegisterSegmentSerialization() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The base class is no segment of its own: its record can be written, but
    // loading one fails, since every user of a path expects one of the seven
    // classes.
    const std::string baseName = typeid(ProfileSegment).name();
    SerializationRegistry::Add(
        SerializationRegistry::SaveRegistry(), SegmentTypeId::ProfileSegment, baseName,
        SerializationRegistry::SaveFunction(
            [](OutputArchive& archive, const SerializablePolymorphic& object) {
              SaveBase(archive, static_cast<const ProfileSegment&>(object));
            }));
    SerializationRegistry::Add(
        SerializationRegistry::LoadRegistry(), SegmentTypeId::ProfileSegment, baseName,
        SerializationRegistry::LoadFunction(
            [](InputArchive&) -> std::unique_ptr<SerializablePolymorphic> {
              throw std::runtime_error("Segment record of the abstract segment class.");
            }));
    RegisterPlain<PSegmentRapidMove>(SegmentTypeId::RapidMove);
    RegisterPlain<PSegmentLinearMove>(SegmentTypeId::LinearMove);
    RegisterPlain<PSegmentLinearProbe>(SegmentTypeId::LinearProbe);
    Register<PSegmentArcMove>(SegmentTypeId::ArcMove, SaveArc, LoadArc);
    Register<PSegmentSpindle>(SegmentTypeId::Spindle, SaveSpindle, LoadSpindle);
    Register<PSegmentMCode>(SegmentTypeId::MCode, SaveMCode, LoadMCode);
    Register<PSegmentDelay>(SegmentTypeId::Delay, SaveDelay, LoadDelay);
  });
}
