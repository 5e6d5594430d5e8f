#include "parts/CncProgramFile.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"
#include "gcode/GcInterpreter.h"
#include "parts/CncProgram.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace {

// Large enough that the writes cost nothing beside the formatting, small
// enough to be nothing beside the program.
constexpr std::size_t kSaveBlockBytes = std::size_t{256} << 10;

// The text of a leading header comment after its tag, or false.
bool HeaderText(const GcDOMNode& node, std::string& text) {
  if (node.type != GcDOMNodeType::Comment) return false;
  const std::string& comment = static_cast<const GcDOMComment&>(node).text;
  const std::string_view tag = kWorkOptionsTag;
  if (comment.compare(0, tag.size(), tag) != 0) return false;
  text = comment.substr(tag.size());
  return true;
}

}  // namespace

CncProgramFile::CncProgramFile(GcLengthUnits lengthUnits, GcDistanceMode distanceMode,
                               GcDistanceMode arcCentreMode)
    : lengthUnits(lengthUnits), distanceMode(distanceMode), arcCentreMode(arcCentreMode) {}

std::optional<std::uint64_t> CountProgramLines(const std::string& path, const std::atomic<bool>* cancel) {
  // A FIFO must not block the count: the read that follows refuses it.
  std::FILE* file = platform::OpenRegularFileForReading(path, nullptr);
  if (file == nullptr) return std::nullopt;
  std::vector<char> buffer(1u << 20);
  std::uint64_t lines = 0;
  char last = '\n';
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    last = buffer[n - 1];
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
  }
  const bool failed = std::ferror(file) != 0 || (cancel != nullptr && cancel->load());
  std::fclose(file);
  if (failed) return std::nullopt;
  return last == '\n' ? lines : lines + 1;
}

bool CncProgramFile::Load(const std::string& path, CncProgram& program, ProgramLoadMessages& messages,
                          const std::atomic<bool>* cancel) {
  GcInterpreter interpreter;
  interpreter.lengthUnit = lengthUnits;
  interpreter.distanceMode = distanceMode;
  interpreter.arcCentreMode = arcCentreMode;
  interpreter.cancel = cancel;
  GcDOM document;
  const int32_t result = interpreter.LoadFile(path, document);
  if (cancel != nullptr && cancel->load()) {
    program.Clear();
    return false;
  }
  if (result != kGcProgramEnd) {
    const GcInterpreter::Refusal refusal = interpreter.RefusalOf(result);
    messages.push_back({refusal.code, refusal.line, 0, 1, refusal.detail});
    program.Clear();
    return false;
  }

  // A header too long for one line continues on the lines after it: every
  // leading header comment belongs to it.
  options.present = 0;
  std::string header;
  std::string text;
  while (!document.empty() && HeaderText(*document.front(), text)) {
    header += text;
    header += ' ';
    document.RemoveAt(0);
    options.present = 1;
  }
  if (options.present != 0) ParseOptions(header);

  // The program held so far is replaced or cleared below whatever happens,
  // so the settings are stored without rebuilding it first.
  (void)program.SetKerf(options.KerfEnable ? options.Kerf : 0.0f, false);
  program.holeOptimizerEnabled = options.HoleOptimizerEnabled;
  program.holeOptimizerMaxHoleSize = options.HoleOptimizerMaxHoleSize;
  program.holeOptimizerSpeed = options.HoleOptimizerSpeed;

  if (program.SetDocument(std::move(document))) {
    program.Rewind();
    return true;
  }
  messages.push_back({kRepeatedTorchOnMessage, 1, 1, 1, {}});
  program.Clear();
  return false;
}

bool CncProgramFile::Save(const std::string& path, const CncProgram& program, std::string* error) const {
  // The file holds the parts as loaded, without F words: the hole optimizer's
  // feeds come back from the header's settings when the file is loaded, and
  // the kerf from its kerf. Both are therefore the ones this program was
  // processed with.
  WorkOptions header = options;
  header.HoleOptimizerEnabled = program.holeOptimizerEnabled;
  if (program.holeOptimizerEnabled) {
    header.HoleOptimizerMaxHoleSize = program.holeOptimizerMaxHoleSize;
    header.HoleOptimizerSpeed = program.holeOptimizerSpeed;
  }
  header.KerfEnable = program.kerf != 0.0f;
  if (header.KerfEnable) header.Kerf = program.kerf;

  // Written whole or not at all: a failed save keeps the previous file. The
  // text goes to the file a block at a time as it is made, so a large
  // program's file is never held whole beside the program itself.
  platform::AtomicFileWriter writer(path);
  std::string text;
  // Sized for a block and what may run past its end.
  text.reserve(kSaveBlockBytes + 64 * 1024);
  for (const std::string& line : WorkOptionsHeaderLines(header)) {
    text += line;
    text += '\n';
  }
  const bool written = program.source.AppendGCodeOfParts(text, kSaveBlockBytes, [&writer](std::string& block) {
    const bool ok = writer.Write(block);
    block.clear();
    return ok;
  });
  if (written && writer.WriteLast(text)) return writer.Commit(error);
  if (error != nullptr) *error = writer.Failure().empty() ? "Cannot write " + path : writer.Failure();
  return false;
}

bool CncProgramFile::ParseOptions(const std::string& text) {
  ParseWorkOptions(text, options);
  return true;
}

std::string CncProgramFile::FormatOptions() const { return FormatWorkOptions(options); }
