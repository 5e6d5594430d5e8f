#pragma once
// A program file: a G-code text file (".nc", ".tap", ".txt") whose first
// line may be a "(*ZU ...)" comment carrying the cut settings the program was
// made with. Loading reads the file into the cutting program, taking the
// header comment off the document into options; saving writes a fresh header
// and the program rebuilt from its parts.
//
// A short-lived value: the motion controller makes one per load or save,
// fills options from the machine parameters, calls Load or Save and reads
// options back. Not shared between threads.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gcode/GcModes.h"
#include "parts/WorkOptions.h"

class CncProgram;

// A problem found while loading a program: its message code, the source line,
// two code-specific values and what the refusal names (the bad character and
// its word), empty when nothing. Callers report the first entry (text of the
// code, then the detail, plus line).
struct ProgramLoadMessage {
  int32_t code = 0;
  int32_t line = 0;
  int32_t value1 = 0;
  int32_t value2 = 0;
  std::string detail;

  bool operator==(const ProgramLoadMessage&) const = default;
};
using ProgramLoadMessages = std::vector<ProgramLoadMessage>;

// The message code of a program whose torch is switched on twice without
// being switched off ("Erro de sequencia M3 repetido").
inline constexpr int32_t kRepeatedTorchOnMessage = 199;

// The memory a loaded program takes at its peak, per line of the file. The
// whole road (load, parts, kerf, order, estimate, save) of the 1,000,000-line
// generated nest peaks at about 290 bytes a line resident, 243 on the heap
// (bench/program/NestRoadBench); other shapes of program up to about 350
// resident. Its drawing in the table view adds about 140 for the display list
// and up to about 320 while the drawing is made (bench/render). A kerf or an
// alignment makes the program and its display list again beside the ones
// shown, which stay whole until the new ones are: the program in its window
// peaked at 1,180 to 1,570 bytes a line of the 1,400,000-line nest from the
// load through a kerf, an alignment, a start and a save, above what it held
// before the load. A load that needs more than the memory the machine can
// still give (ProgramPeakBytes) is refused unread.
inline constexpr std::uint64_t kProgramPeakBytesPerLine = 1800;
// Beside the lines, the table view keeps a picture of a large program in view
// (four samples a pixel, eight bytes each): 63 MiB for a window of 1920 x
// 1080, whatever the program's size, so 335 bytes a line of a nest of
// 100,000 lines and 23 of one of 1,400,000.
inline constexpr std::uint64_t kProgramPictureBytes = 1920ull * 1080ull * 4ull * 8ull;
// The memory a load of that many lines asks for: nothing for an empty file.
constexpr std::uint64_t ProgramPeakBytes(std::uint64_t lines) {
    return lines == 0 ? 0 : lines * kProgramPeakBytesPerLine + kProgramPictureBytes;
}

// Lines of the file at path (a last line without its newline counts too);
// nullopt when it cannot be read or cancel was found set.
std::optional<std::uint64_t> CountProgramLines(const std::string& path, const std::atomic<bool>* cancel = nullptr);

class CncProgramFile {
 public:
  // The interpreter's start-up length unit, distance mode and arc-centre
  // mode; options all zero.
  CncProgramFile(GcLengthUnits lengthUnits, GcDistanceMode distanceMode, GcDistanceMode arcCentreMode);

  // Reads the file into the program. A leading header sets present and the
  // options; without one the options keep what the caller put in them. The
  // kerf (when enabled) and the hole optimizer of the options apply. On
  // failure one record is appended to messages (the interpreter's code and
  // line, or 199 at line 1 for a torch switched on twice) and the program is
  // cleared.
  // A load can be stopped from another thread through cancel (looked at while
  // the file is read and before the parts are built): it then gives false,
  // appends no message and clears the program.
  [[nodiscard]] bool Load(const std::string& path, CncProgram& program, ProgramLoadMessages& messages,
                          const std::atomic<bool>* cancel = nullptr);
  // Writes the header and the loaded program rebuilt from its parts. The
  // header's kerf and hole-optimizer values are those the program was
  // processed with, so that the file loads back to the same cut path. False
  // when the file cannot be written.
  // False with the reason in *error (when given) when the file was not
  // written; the previous file then stays as it was.
  [[nodiscard]] bool Save(const std::string& path, const CncProgram& program, std::string* error = nullptr) const;
  // Fills options from header text (the comment after "*ZU "). Always true.
  bool ParseOptions(const std::string& text);
  // The 21 "key:value " pairs of options.
  std::string FormatOptions() const;

  GcLengthUnits lengthUnits;
  GcDistanceMode distanceMode;
  GcDistanceMode arcCentreMode;
  WorkOptions options;
};
