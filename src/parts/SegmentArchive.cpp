#include "parts/SegmentArchive.h"

#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "core/Geometry.h"
#include "parts/ProfileSegment.h"

namespace {

// One field list per record, read by save and load alike (RegisterRecord):
// each function takes an OutputArchive with a const segment or an
// InputArchive with the segment being read.

// The stored kind must be the class's own: users of a path cast a segment to
// its class by its kind, so a record that disagrees (a damaged or foreign
// work file) would make them read a wrong object.
void KindField(OutputArchive& archive, const ProfileSegment& s) { archive(static_cast<int32_t>(s.kind)); }
void KindField(InputArchive& archive, const ProfileSegment& s) {
  int32_t kind = 0;
  archive(kind);
  if (kind != static_cast<int32_t>(s.kind)) {
    throw std::runtime_error("Segment record of kind " + std::to_string(kind) + " does not match its class.");
  }
}

// Kind, line, end, start, bounds, feed, comments: 76 bytes and the comments.
template <class Archive, class Segment>
void BaseFields(Archive& archive, Segment& s) {
  KindField(archive, s);
  archive(s.line, s.end, s.start, s.bounds.min.x, s.bounds.min.y, s.bounds.max.x, s.bounds.max.y, s.feed,
          s.comments);
}

template <class T>
void RegisterPlain(uint64_t typeId) {
  RegisterRecord<T>(typeId, [](auto& archive, auto& s) { BaseFields(archive, s); });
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
              BaseFields(archive, static_cast<const ProfileSegment&>(object));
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
    RegisterRecord<PSegmentArcMove>(SegmentTypeId::ArcMove, [](auto& archive, auto& s) {
      BaseFields(archive, s);
      archive(s.centre.x, s.centre.y, s.centre.z, s.normal.x, s.normal.y, s.normal.z);
    });
    // The state is checked as in the document's spindle record: a segment
    // with another value would count as the torch on yet write no M code.
    RegisterRecord<PSegmentSpindle>(SegmentTypeId::Spindle, [](auto& archive, auto& s) {
      BaseFields(archive, s);
      EnumField(archive, s.state, SpindleOff, SpindleCounterClockwise, "spindle state");
    });
    RegisterRecord<PSegmentMCode>(SegmentTypeId::MCode, [](auto& archive, auto& s) {
      BaseFields(archive, s);
      archive(s.code);
    });
    RegisterRecord<PSegmentDelay>(SegmentTypeId::Delay, [](auto& archive, auto& s) {
      BaseFields(archive, s);
      archive(s.seconds);
    });
  });
}
