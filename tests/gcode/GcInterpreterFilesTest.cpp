// Regenerate: ZU_UPDATE_GOLDEN=1 ctest -R gcode_tests; read the diff before committing.
//
// Program files through LoadFile: good/*.nc against their node trace
// (good/*.expected), bad/*.nc against the message on their first line, and the
// shared corpus of real programs, each of which must load or be refused with a
// registered message and a line number.

#include <gtest/gtest.h>

#include "support/CiSkip.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/MessageRegistry.h"
#include "gcode/GcMessages.h"
#include "GcInterpreterTestSupport.h"
#include "support/Golden.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

const fs::path kInterpData = fs::path(ZU_TEST_DATA_DIR) / "gcode" / "interp";

std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}


struct FileLoad {
  int32_t result;
  int32_t line;
  GcDOM document;
};

FileLoad LoadPath(const fs::path& path) {
  FileLoad load;
  GcInterpreter interpreter;
  interpreter.lengthUnit = GcMillimetre;
  interpreter.distanceMode = GcDistanceMode::Absolute;
  interpreter.arcCentreMode = GcDistanceMode::Incremental;
  load.result = interpreter.LoadFile(path.string(), load.document);
  load.line = interpreter.LineNumber();
  return load;
}

TEST(GcInterpreterFiles, GoodProgramsGiveTheirTrace) {
  RegisterGcodeMessages();
  const bool update = std::getenv("ZU_UPDATE_GOLDEN") != nullptr;
  const std::vector<fs::path> programs = FilesIn(kInterpData / "good", ".nc");
  ASSERT_FALSE(programs.empty());
  for (const fs::path& program : programs) {
    SCOPED_TRACE(program.filename().string());
    const FileLoad load = LoadPath(program);
    const std::string actual = TraceDocument(load.document) + "result " +
                               std::to_string(load.result) + " line " +
                               std::to_string(load.line) + "\n";
    fs::path expectedPath = program;
    expectedPath.replace_extension(".expected");
    if (update) {
      std::ofstream(expectedPath, std::ios::binary) << actual;
      continue;
    }
    const std::string expected = ReadFileText(expectedPath);
    EXPECT_TRUE(expected == actual) << golden::FirstDifferences(expected, actual);
  }
}

TEST(GcInterpreterFiles, BadProgramsGiveTheirMessageOnTheirLastLine) {
  RegisterGcodeMessages();
  const std::vector<fs::path> programs = FilesIn(kInterpData / "bad", ".nc");
  ASSERT_FALSE(programs.empty());
  for (const fs::path& program : programs) {
    SCOPED_TRACE(program.filename().string());
    const std::string text = ReadFileText(program);
    // First line: "; " and the exact message.
    ASSERT_EQ(text.rfind("; ", 0), 0u);
    const std::string message = text.substr(2, text.find('\n') - 2);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const FileLoad load = LoadPath(program);
    EXPECT_EQ(GetMessageText(load.result), message) << "result " << load.result;
    EXPECT_EQ(load.line, lines);
  }
}

TEST(GcInterpreterFiles, EveryCorpusProgramLoadsOrIsRefusedClearly) {
  RegisterGcodeMessages();
  const std::vector<fs::path> programs = FilesIn(fs::path(ZU_CORPUS_DIR) / "gcode", ".ngc");
  if (programs.empty()) ZU_SKIP_OR_FAIL_UNDER_CI("no corpus at " << ZU_CORPUS_DIR);
  int loaded = 0;
  for (const fs::path& program : programs) {
    SCOPED_TRACE(program.string());
    const FileLoad load = LoadPath(program);
    const std::string message = GetMessageText(load.result);
    if (load.result == kGcProgramEnd || load.result == kGcPercentEnd) {
      ++loaded;
      EXPECT_GT(load.document.size(), 0u);
    } else {
      // Refused: a registered text (not the "Erro <code>" fallback) and the line.
      EXPECT_NE(message.rfind("Erro ", 0), 0u) << load.result;
      EXPECT_GE(load.line, 1);
    }
    std::printf("%-50s result %3d line %4d nodes %6zu  %s\n",
                program.lexically_relative(ZU_CORPUS_DIR).string().c_str(), load.result, load.line,
                load.document.size(), message.c_str());
  }
  // The plain RS274 programs of the corpus must load.
  EXPECT_GE(loaded, 5);
}

TEST(GcInterpreterFiles, LoadFileAndLoadTextAgree) {
  // Long lines straddling the reader's chunk boundary, CRLF ends and a last
  // line without line feed.
  std::string program;
  for (int n = 0; n < 20000; ++n)
    program += "G1 X" + std::to_string(n % 97) + ".125 Y" + std::to_string(n % 13) +
               " F1000 (comment " + std::to_string(n) + ")\r\n";
  program += "G0 X0 Y0";
  const fs::path path = fs::temp_directory_path() / "zu_interp_agree.nc";
  std::ofstream(path, std::ios::binary) << program;
  const FileLoad fromFile = LoadPath(path);
  fs::remove(path);
  const GcLoadResult fromText = LoadProgram(program);
  EXPECT_EQ(fromFile.result, kGcProgramEnd);
  EXPECT_EQ(fromText.result, kGcProgramEnd);
  EXPECT_EQ(fromFile.line, 20001);
  EXPECT_EQ(fromText.line, 20001);
  EXPECT_EQ(TraceDocument(fromFile.document), TraceDocument(fromText.document));
}

// A plain program's first lines are looked at for an opening "%" and then
// read again as blocks: from what was read when it is still held, from the
// file when blank lines ran past the reader's chunk.
TEST(GcInterpreterFiles, LinesLookedAtForThePercentAreReadAsBlocks) {
  struct Case {
    const char* name;
    std::string program;
  };
  const Case cases[] = {
      {"first line is a block", "G0 X1 Y2\nG1 X3 Y4 F100\nM30\n"},
      {"blank lines first", "\n  \n\tG0 X1 Y2\nG1 X3 Y4 F100\nM30\n"},
      {"blank lines past the chunk", std::string(70000, '\n') + "G0 X1 Y2\nG1 X3 Y4 F100\nM30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = fs::temp_directory_path() / "zu_interp_first_lines.nc";
    std::ofstream(path, std::ios::binary) << c.program;
    const FileLoad fromFile = LoadPath(path);
    fs::remove(path);
    const GcLoadResult fromText = LoadProgram(c.program);
    EXPECT_EQ(fromFile.result, kGcProgramEnd);
    EXPECT_EQ(fromFile.line, fromText.line);
    EXPECT_EQ(fromFile.document.size(), 2u);
    EXPECT_EQ(TraceDocument(fromFile.document), TraceDocument(fromText.document));
  }
}

// A program handed through a pipe cannot be read twice: the lines looked at
// for the opening "%" were lost, and the program loaded empty.
TEST(GcInterpreterFiles, AProgramFromAPipeIsRefusedAsNotARegularFile) {
  const std::string program = "G0 X1 Y2\nG1 X3 Y4 F100\nM30\n";
  const fs::path path = fs::temp_directory_path() / ("zu_interp_pipe_" + std::to_string(::getpid()));
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(path, std::ios::binary) << program; });
  const FileLoad fromPipe = LoadPath(path);
  // The loader never became the pipe's reader: take that part so the
  // writer's open returns.
  { std::ifstream drain(path, std::ios::binary); std::string rest((std::istreambuf_iterator<char>(drain)), {}); }
  writer.join();
  fs::remove(path);
  EXPECT_EQ(fromPipe.result, kGcRefusedNotRegularFile);
  EXPECT_EQ(fromPipe.document.size(), 0u);
}

}  // namespace
