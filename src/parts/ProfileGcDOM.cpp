#include "parts/ProfileGcDOM.h"

#include <memory>
#include <string>
#include <vector>

#include "gcode/GcDOM.h"
#include "parts/Profile.h"

namespace {

// The segment a node becomes, not yet transformed; null for nodes that do not
// reach the profile.
SegmentPtr SegmentFromNode(const GcDOMNode& node) {
  switch (node.type) {
    case GcDOMNodeType::RapidMove:
      if (auto* n = dynamic_cast<const GcDOMMovement*>(&node)) {
        return std::make_unique<PSegmentRapidMove>(n->line, n->endPosition, n->feed);
      }
      break;
    case GcDOMNodeType::LinearMove:
      if (auto* n = dynamic_cast<const GcDOMMovement*>(&node)) {
        return std::make_unique<PSegmentLinearMove>(n->line, n->endPosition, n->feed);
      }
      break;
    case GcDOMNodeType::LinearProbe:
      if (auto* n = dynamic_cast<const GcDOMMovement*>(&node)) {
        return std::make_unique<PSegmentLinearProbe>(n->line, n->endPosition, n->feed);
      }
      break;
    case GcDOMNodeType::ArcMove:
      if (auto* n = dynamic_cast<const GcDOMArcMove*>(&node)) {
        return std::make_unique<PSegmentArcMove>(n->line, n->endPosition, n->centre, n->normal,
                                                 n->feed);
      }
      break;
    case GcDOMNodeType::SpindleControl:
      if (auto* n = dynamic_cast<const GcDOMSpindle*>(&node)) {
        return std::make_unique<PSegmentSpindle>(n->line, n->endPosition, n->state);
      }
      break;
    case GcDOMNodeType::Delay:
      if (auto* n = dynamic_cast<const GcDOMDelay*>(&node)) {
        return std::make_unique<PSegmentDelay>(n->line, n->endPosition, n->seconds);
      }
      break;
    default:
      // Spindle speeds and feed rates are modal settings of the source, and M
      // codes other than the torch switches do not reach the cut path.
      break;
  }
  return nullptr;
}

// An arc in the x-y plane whose centre lies exactly on its start or its end.
// The document keeps centres to 0.01 mm, so an arc of a few thousandths of a
// millimetre radius can arrive so: it has no radius left to cut or to write.
bool CentreOnAnEnd(const ProfileSegment& segment) {
  if (segment.kind != SegmentKind::ArcMove) return false;  // most segments: no cast needed
  const auto* arc = dynamic_cast<const PSegmentArcMove*>(&segment);
  if (arc == nullptr || arc->normal.x != 0 || arc->normal.y != 0) return false;
  const Vector3& c = arc->centre;
  return (c.x == arc->start.x && c.y == arc->start.y) || (c.x == arc->end.x && c.y == arc->end.y);
}

}  // namespace

bool ProfileFromGcDOM(const GcDOM& document, Profile& profile, const Matrix4& transform) {
  profile.closed = false;
  profile.clear();
  profile.reserve(document.size());
  std::vector<std::string> pending;
  for (const std::unique_ptr<GcDOMNode>& node : document) {
    if (node->type == GcDOMNodeType::Comment) {
      if (auto* comment = dynamic_cast<const GcDOMComment*>(node.get())) {
        pending.push_back(comment->text);
      }
    } else if (SegmentPtr segment = SegmentFromNode(*node)) {
      // A dwell's point is not a place on the table: it stays as it is.
      if (segment->kind != SegmentKind::Delay) {
        segment->Transform(transform);
      }
      profile.push_back(std::move(segment));
    }
    // Comments ride on the segment before them; the ones before the first
    // segment wait for it. Of several comments in a row after a segment the
    // last one replaces the others.
    if (!profile.empty() && !pending.empty()) {
      profile.back()->SetComments(pending);
      pending.clear();
    }
  }
  profile.LinkSegments();
  // The ends of such an arc lie at most a few tenths of a millimetre apart: it
  // becomes the straight move it amounts to, which a saved program writes and
  // reads back (an arc without a radius would be refused on reading).
  for (SegmentPtr& segment : profile) {
    if (!CentreOnAnEnd(*segment)) continue;
    auto line = std::make_unique<PSegmentLinearMove>(segment->line, segment->end, segment->feed);
    line->start = segment->start;
    line->comments = segment->comments;
    line->UpdateBounds();
    segment = std::move(line);
  }
  return true;
}

bool ProfileFromGcDOMUntransformed(const GcDOM& document, Profile& profile) {
  return ProfileFromGcDOM(document, profile, Matrix4());
}

void Profile::ToGcDOM(GcDOM& document) const {
  document.Clear();
  for (const SegmentPtr& s : *this) {
    switch (s->kind) {
      case SegmentKind::RapidMove:
        document.Append(std::make_unique<GcDOMRapidMove>(s->line, s->end));
        break;
      case SegmentKind::LinearMove:
        document.Append(std::make_unique<GcDOMLinearMove>(s->line, s->end, s->feed));
        break;
      case SegmentKind::LinearProbe: {
        auto probe = std::make_unique<GcDOMLinearProbe>(s->line, s->end);
        probe->feed = s->feed;
        document.Append(std::move(probe));
        break;
      }
      case SegmentKind::ArcMove: {
        const auto& arc = static_cast<const PSegmentArcMove&>(*s);
        document.Append(
            std::make_unique<GcDOMArcMove>(arc.line, arc.end, arc.centre, arc.normal, arc.feed));
        break;
      }
      case SegmentKind::Spindle:
        document.Append(std::make_unique<GcDOMSpindle>(
            s->line, s->end, static_cast<const PSegmentSpindle&>(*s).state));
        break;
      case SegmentKind::Delay:
        document.Append(
            std::make_unique<GcDOMDelay>(s->line, static_cast<const PSegmentDelay&>(*s).seconds));
        break;
      case SegmentKind::MCode:
        document.Append(
            std::make_unique<GcDOMMCode>(s->line, static_cast<const PSegmentMCode&>(*s).code));
        break;
    }
  }
}
