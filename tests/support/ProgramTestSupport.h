#pragma once
// Small programs for the part list, cutting program and program file tests:
// G-code text read by the real interpreter, and scratch files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/Profile.h"
#include "parts/ProfileGcDOM.h"
#include "support/FileText.h"

namespace program_test {

inline GcDOM ReadDocument(const std::string& text) {
  GcInterpreter interpreter;
  GcDOM document;
  const int32_t result = interpreter.LoadText(text, document);
  EXPECT_EQ(result, kGcProgramEnd) << "line " << interpreter.LineNumber() << " of\n" << text;
  return document;
}

inline Profile ReadProgram(const std::string& text) {
  Profile program;
  ProfileFromGcDOMUntransformed(ReadDocument(text), program);
  return program;
}

// A 50 x 50 square part (clockwise from the origin) around a round hole of
// radius 5 at (25, 25); the hole is cut first, as nesting programs do.
inline const char kPartWithHole[] =
    "G21 G90\n"
    "G00 X30 Y25\n"
    "M3\n"
    "G03 X30 Y25 I-5 J0\n"
    "M5\n"
    "G00 X0 Y0\n"
    "M3\n"
    "G01 X0 Y50\n"
    "G01 X50 Y50\n"
    "G01 X50 Y0\n"
    "G01 X0 Y0\n"
    "M5\n"
    "M30\n";

// A square part at (x, y) of the given size with a lead-in from the left and
// a lead-out back to the left, clockwise.
inline std::string SquareWithLeads(float x, float y, float size) {
  std::ostringstream out;
  out << "G00 X" << x - 5 << " Y" << y << "\nM3\nG01 X" << x << " Y" << y << "\n"
      << "G01 X" << x << " Y" << y + size << "\nG01 X" << x + size << " Y" << y + size << "\n"
      << "G01 X" << x + size << " Y" << y << "\nG01 X" << x << " Y" << y << "\n"
      << "G01 X" << x - 3 << " Y" << y - 3 << "\nM5\n";
  return out.str();
}

// A scratch folder removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("zu-program-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }
  static std::string Read(const std::string& file) { return ReadFileText(file); }

 private:
  std::filesystem::path path_;
  static inline int counter_ = 0;
};

}  // namespace program_test
