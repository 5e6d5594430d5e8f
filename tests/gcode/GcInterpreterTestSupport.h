/*
 * Runs a program text through a fresh interpreter and returns how the load ended together with the
 * nodes it made. TraceDocument turns such a document into text, one line per node, by way of
 * TraceNode and FormatPosition, so that two loads can be compared as strings. Each load builds its
 * own interpreter and document, so a mode set by one program does not reach the next.
 */
#pragma once
// Loading programs from text in tests, and a fixed-decimal trace of the nodes
// a load appends (the form the golden files of the interpreter use).

#include <cstdio>
#include <string>
#include <string_view>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

struct GcLoadResult {
  // Zero is kGcContinue, which CheckLoadProperties rejects as the outcome of a finished load.
  int32_t result = 0;
  int32_t line = 0;
  GcDOM document;
};

// Loads program with the loader's usual settings (millimetre, absolute,
// incremental arc centres) unless told otherwise.
inline GcLoadResult LoadProgram(std::string_view program, GcLengthUnits unit = GcMillimetre,
                                GcDistanceMode arcCentreMode = GcDistanceMode::Incremental) {
  GcLoadResult load;
  GcInterpreter interpreter;
  interpreter.lengthUnit = unit;
  interpreter.distanceMode = GcDistanceMode::Absolute;
  interpreter.arcCentreMode = arcCentreMode;
  load.result = interpreter.LoadText(program, load.document);
  load.line = interpreter.LineNumber();
  return load;
}

inline std::string FormatPosition(const Position& p) {
  char text[160];
  // + 0.0f turns -0 into 0.
  std::snprintf(text, sizeof text, "X%.3f Y%.3f Z%.3f", p.x + 0.0f, p.y + 0.0f, p.z + 0.0f);
  std::string out = text;
  // A, B and C appear together or not at all: A at 90 with B and C at 0 adds " A90.000 B0.000
  // C0.000".
  if (p.a != 0 || p.b != 0 || p.c != 0) {
    std::snprintf(text, sizeof text, " A%.3f B%.3f C%.3f", p.a + 0.0f, p.b + 0.0f, p.c + 0.0f);
    out += text;
  }
  return out;
}

// One line per node: "N<line> <kind> <values>".
inline std::string TraceNode(const GcDOMNode& node) {
  char text[200];
  std::string out = "N" + std::to_string(node.line) + " ";
  switch (node.type) {
    case GcDOMNodeType::RapidMove:
      out += "RAPID " + FormatPosition(static_cast<const GcDOMMovement&>(node).endPosition);
      break;
    case GcDOMNodeType::LinearMove:
    // Both kinds print as FEED, so a trace does not tell a probe from a linear move.
    case GcDOMNodeType::LinearProbe: {
      const auto& move = static_cast<const GcDOMMovement&>(node);
      std::snprintf(text, sizeof text, " F%.4f", move.feed);
      out += "FEED " + FormatPosition(move.endPosition) + text;
      break;
    }
    case GcDOMNodeType::ArcMove: {
      const auto& arc = static_cast<const GcDOMArcMove&>(node);
      // %g keeps whole normals short: (0, 0, 1) prints as N0,0,1.
      std::snprintf(text, sizeof text, " C%.3f,%.3f,%.3f N%g,%g,%g F%.4f", arc.centre.x + 0.0f,
                    arc.centre.y + 0.0f, arc.centre.z + 0.0f, arc.normal.x + 0.0f, arc.normal.y + 0.0f,
                    arc.normal.z + 0.0f, arc.feed);
      out += "ARC " + FormatPosition(arc.endPosition) + text;
      break;
    }
    case GcDOMNodeType::SpindleControl: {
      const auto& spindle = static_cast<const GcDOMSpindle&>(node);
      // The state goes out as its number, so renumbering the enum changes the trace.
      out += "SPINDLE " + std::to_string(static_cast<int>(spindle.state)) + " " +
             FormatPosition(spindle.endPosition);
      break;
    }
    case GcDOMNodeType::SpindleSpeed:
      std::snprintf(text, sizeof text, "SPEED %.4f", static_cast<const GcDOMSpindleSpeed&>(node).speed);
      out += text;
      break;
    case GcDOMNodeType::Comment:
      out += "COMMENT (" + static_cast<const GcDOMComment&>(node).text + ")";
      break;
    // Other nodes show only their type name; a difference in their values does not reach the
    // trace.
    default: out += node.TypeName(); break;
  }
  return out;
}

inline std::string TraceDocument(const GcDOM& document) {
  std::string out;
  for (const auto& node : document) out += TraceNode(*node) + "\n";
  return out;
}
