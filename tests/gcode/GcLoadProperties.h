#pragma once
// What must hold for any input of the program loader, whatever the bytes: the
// load ends (no crash, no hang), a file and the same text in memory give the
// same outcome, and a refusal carries a registered message and a line number.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/MessageRegistry.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "gcode/GcMessages.h"

// Returns an empty text when the properties hold, else what broke.
inline std::string CheckLoadProperties(std::string_view bytes, const std::filesystem::path& scratch) {
  GcDOM fromText;
  GcInterpreter textInterpreter;
  const int32_t textResult = textInterpreter.LoadText(bytes, fromText);

  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  GcDOM fromFile;
  GcInterpreter fileInterpreter;
  const int32_t fileResult = fileInterpreter.LoadFile(scratch.string(), fromFile);

  if (textResult != fileResult) return "file and text results differ";
  if (textInterpreter.LineNumber() != fileInterpreter.LineNumber()) return "line numbers differ";
  if (fromText.size() != fromFile.size()) return "node counts differ";
  if (textResult == kGcContinue) return "load ended with 0";
  if (textResult > kGcPercentEnd) {
    if (GetMessageText(textResult).rfind("Erro ", 0) == 0) return "unregistered code";
    if (textInterpreter.LineNumber() < 0) return "negative line number";
  }
  return {};
}
