#include "parts/CncProgramFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/MessageRegistry.h"
#include "gcode/GcDOMNode.h"
#include "gcode/GcMessages.h"
#include "parts/CncProgram.h"
#include "platform/AtomicFile.h"
#include "support/ProgramTestSupport.h"

using program_test::kPartWithHole;
using program_test::ScratchFolder;
using program_test::SquareWithLeads;

namespace {

constexpr char kFullHeader[] =
    "(*ZU mod:1 spv:120.5 pte:1 pph:3.8 ppd:0.4 pch:1.5 pto:2 ohd:30 ohh:6 opd:1.2 oph:9 och:7 "
    "hoe:1 hos:25 hof:60 te:1 to:1 td:150 ke:1 kw:1.7 fr:2250 )";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

float Distance3(const Position& a, const Position& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

struct CncProgramFileTest : ::testing::Test {
  ScratchFolder folder;
  CncProgram program;
  ProgramLoadMessages messages;
  CncProgramFile file{GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental};

  bool LoadText(const std::string& text) {
    return file.Load(folder.Write("program.nc", text), program, messages);
  }
};

TEST_F(CncProgramFileTest, FullHeaderIsTakenOffTheDocumentAndWrittenBackTheSame) {
  ASSERT_TRUE(LoadText(std::string(kFullHeader) + "\n" + kPartWithHole));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(file.options.present, 1);
  EXPECT_EQ(file.options.MachineMode, 1);
  EXPECT_FLOAT_EQ(file.options.SetPointVoltage, 120.5f);
  EXPECT_TRUE(file.options.TouchOptimizeEnable);
  EXPECT_FLOAT_EQ(file.options.CuttingFeedRate, 2250.0f);
  for (const auto& node : program.document) EXPECT_NE(node->type, GcDOMNodeType::Comment);
  EXPECT_FLOAT_EQ(program.kerf, 1.7f);
  EXPECT_TRUE(program.holeOptimizerEnabled);
  EXPECT_FLOAT_EQ(program.holeOptimizerSpeed, 60.0f);
  EXPECT_EQ(program.Cursor(), 0);

  // The controller saves with options filled from the parameters the load set.
  CncProgramFile saver(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  saver.options = file.options;
  const std::string saved = folder.File("saved.nc");
  ASSERT_TRUE(saver.Save(saved, program));
  EXPECT_EQ(Lines(ScratchFolder::Read(saved)).front(), kFullHeader);
  EXPECT_EQ("(*ZU " + saver.FormatOptions() + ")", kFullHeader);
}

TEST_F(CncProgramFileTest, OnlyALeadingCommentWithTheTagIsAHeader) {
  struct Case {
    const char* name;
    const char* first;
    bool header;
  };
  const Case cases[] = {
      {"tag after a program line", "G00 X1 Y1\n(*ZU mod:2 )", false},
      {"no asterisk", "(ZU mod:2 )", false},
      {"tag inside the text", "(note *ZU mod:2 )", false},
      {"header", "(*ZU mod:2 )", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file.options = WorkOptions();
    file.options.KerfEnable = true;  // the caller's parameters
    file.options.Kerf = 1.0f;
    ASSERT_TRUE(LoadText(std::string(c.first) + "\n" + kPartWithHole));
    EXPECT_EQ(file.options.present, c.header ? 1 : 0);
    EXPECT_EQ(file.options.MachineMode, c.header ? 2 : 0);
    bool commentLeft = false;
    for (const auto& node : program.document) commentLeft |= node->type == GcDOMNodeType::Comment;
    EXPECT_EQ(commentLeft, !c.header);
    // A header of "mod" alone turns the kerf off; without one the caller's applies.
    EXPECT_EQ(program.kerf, c.header ? 0.0f : 1.0f);
    EXPECT_FALSE(program.holeOptimizerEnabled);
  }
}

TEST_F(CncProgramFileTest, TorchSwitchedOnTwiceFailsWith199AtLineOneAndEmptiesTheProgram) {
  ASSERT_TRUE(LoadText(kPartWithHole));
  ASSERT_FALSE(program.processed.cutPath.empty());
  EXPECT_FALSE(LoadText("G00 X0 Y0\nM3\nG01 X10 Y0\nM3\nG01 X10 Y10\nM5\nM30\n"));
  EXPECT_EQ(messages, (ProgramLoadMessages{{199, 1, 1, 1, {}}}));
  EXPECT_TRUE(program.document.empty());
  EXPECT_TRUE(program.source.Parts().empty());
  EXPECT_TRUE(program.processed.cutPath.empty());
}

TEST_F(CncProgramFileTest, ReaderFailureGivesItsCodeAndLine) {
  ASSERT_TRUE(LoadText(kPartWithHole));
  EXPECT_FALSE(LoadText("G00 X0 Y0\n(" + std::string(300, 'x') + ")\nM30\n"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].code, 66);  // "Command too long"
  EXPECT_EQ(messages[0].line, 2);
  EXPECT_EQ(messages[0].value2, 1);
  EXPECT_TRUE(program.processed.cutPath.empty());

  messages.clear();
  EXPECT_FALSE(file.Load(folder.File("missing.nc"), program, messages));
  EXPECT_EQ(messages.size(), 1u);
}

// A load that stops before the program's end is refused with a reason that
// says so and where, never with the "Ok" of the reader's stop results.
TEST_F(CncProgramFileTest, StoppedLoadsAreRefusedWithWhatStoppedThemAndTheLine) {
  RegisterGcodeMessages();
  struct StopCase {
    const char* name;
    const char* text;
    int32_t code;
    int32_t line;
    const char* says;
  };
  const StopCase kCases[] = {
      {"block delete", "G00 X0 Y0\nM3\n/G01 X10\nM5\nM30\n", kGcRefusedBlockDelete, 3, "\"/\""},
      {"probe move", "G00 X0 Y0\nG38.2 Z-10 F100\nM30\n", kGcRefusedProbeMove, 2, "G38.2"},
      {"percent file without end", "%\nG00 X0 Y0\nG01 X5 F100\n%\n", kGcRefusedPercentEnd, 3, "M30"},
      {"o-word loop", "G00 X0\no100 while [#1 LT 3]\n", kGcRefusedOWord, 2, "while"},
      {"named o-word", "o<drill> sub\n", kGcRefusedOWord, 1, "sub"},
      {"named parameter", "#1=2\n#<depth> = 5\n", kGcRefusedNamedParameter, 2, "#<name>"},
      {"named parameter read", "G00 X#<_x>\n", kGcRefusedNamedParameter, 1, "#<name>"},
      {"vendor M code", "G21\nM3\nM190 P3\n", kGcRefusedVendorMCode, 3, "M99"},
  };
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    EXPECT_FALSE(LoadText(c.text));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, c.code);
    EXPECT_EQ(messages[0].line, c.line);
    const std::string text = GetMessageText(messages[0].code);
    EXPECT_NE(text, "Ok");
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_TRUE(program.processed.cutPath.empty());
  }
  // A program number alone is still a line label, not a construct.
  messages.clear();
  EXPECT_TRUE(LoadText("o1000\nG00 X1\nM30\n"));
}

// The header of extreme values is longer than the reader's line: it goes on
// over more header lines, and the file still loads with every value.
TEST_F(CncProgramFileTest, ExtremeHeaderValuesStillLoad) {
  ASSERT_TRUE(LoadText(kPartWithHole));
  CncProgramFile saver(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  WorkOptions& o = saver.options;
  o.MachineMode = 4;
  for (float* f : {&o.SetPointVoltage, &o.PierceHeight, &o.PierceTime, &o.CuttingHeight, &o.TorchOffDistance,
                   &o.OxyCutPreHeatTime, &o.OxyCutPreHeatHeight, &o.OxyCutPierceTime, &o.OxyCutPierceHeight,
                   &o.OxyCutCuttingHeight, &o.TouchMaximumDistance, &o.CuttingFeedRate}) {
    *f = -std::numeric_limits<float>::max() / 7;
  }
  o.ThcEnabled = o.TouchSensorEnabled = o.TouchOptimizeEnable = true;
  const std::string saved = folder.File("extreme.nc");
  ASSERT_TRUE(saver.Save(saved, program));
  const std::vector<std::string> lines = Lines(ScratchFolder::Read(saved));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("(*ZU ", 0), 0u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 253u);

  CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  CncProgram loaded;
  ASSERT_TRUE(loader.Load(saved, loaded, messages)) << messages.front().code;
  EXPECT_EQ(loader.options.present, 1);
  WorkOptions expected = saver.options;
  expected.present = 1;
  EXPECT_EQ(loader.options, expected);
  EXPECT_EQ(loaded.processed.cutPath.size(), program.processed.cutPath.size());
}

// The source list keeps no cut path: the one its parts make, as a save writes it.
Profile SourcePath(const CncProgram& program) {
  Profile path;
  program.source.MakeCutPath(path);
  return path;
}

void ExpectSamePath(const Profile& a, const Profile& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i]->kind, b[i]->kind);
    EXPECT_TRUE(a[i]->end.NearlyEqual(b[i]->end)) << a[i]->end.ToText() << " / " << b[i]->end.ToText();
    EXPECT_FLOAT_EQ(a[i]->feed, b[i]->feed);
  }
}

// A processed program (kerf, leads, hole optimizer) saved and loaded again
// runs the same cut path: the file carries the parts as loaded, and its
// header the kerf and hole optimizer they were processed with.
TEST_F(CncProgramFileTest, SavedProgramLoadsBackToTheSameCutPath) {
  std::string text = "G21 G90\nG00 Z3\n";
  text += SquareWithLeads(0, 0, 60);
  text += "G00 X35 Y30\nM3\nG03 X35 Y30 I-5 J0\nM5\n";  // a small hole inside it
  text += SquareWithLeads(100, 0, 40);
  text += "G00 X0 Y0\nM30\n";
  file.options.KerfEnable = true;
  file.options.Kerf = 0.8f;
  file.options.HoleOptimizerEnabled = true;
  file.options.HoleOptimizerMaxHoleSize = 12;
  file.options.HoleOptimizerSpeed = 70;
  ASSERT_TRUE(LoadText(text));
  program.Reorder(true);
  ASSERT_TRUE(program.LastKerfResult().ok);
  bool slowed = false;
  for (const SegmentPtr& s : program.processed.cutPath) slowed |= s->feed < 0;
  ASSERT_TRUE(slowed);

  // The parameters changed since the load; the program was not reprocessed.
  CncProgramFile saver(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  saver.options.HoleOptimizerSpeed = 10;
  const std::string saved = folder.File("round.nc");
  ASSERT_TRUE(saver.Save(saved, program));

  CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  CncProgram loaded;
  ASSERT_TRUE(loader.Load(saved, loaded, messages));
  loaded.Reorder(true);
  ExpectSamePath(SourcePath(loaded), SourcePath(program));
  ExpectSamePath(loaded.processed.cutPath, program.processed.cutPath);

  // And once more: the file is stable.
  const std::string again = folder.File("again.nc");
  ASSERT_TRUE(saver.Save(again, loaded));
  CncProgram third;
  ASSERT_TRUE(loader.Load(again, third, messages));
  ExpectSamePath(SourcePath(third), SourcePath(program));
  EXPECT_EQ(ScratchFolder::Read(again), ScratchFolder::Read(saved));
}

// An inch program is cut at its drawn size: it reaches the cut path in
// millimetres, with its arc centre rounded to 0.01 mm (not 0.01 inch), just as
// the same part written in millimetres; saved and loaded again it keeps that size.
TEST_F(CncProgramFileTest, InchProgramIsCutAtItsDrawnSize) {
  const std::string inch =
      "G20 G90\nF40\nG00 X0 Y0\nM3\nG01 X0 Y2\nG02 X1.23456 Y3.23456 I1.23456 J0\n"
      "G01 X3 Y3.23456\nG01 X3 Y0\nG01 X0 Y0\nM5\nM30\n";
  const std::string mm =
      "G21 G90\nF1016\nG00 X0 Y0\nM3\nG01 X0 Y50.8\nG02 X31.357824 Y82.157824 I31.357824 J0\n"
      "G01 X76.2 Y82.157824\nG01 X76.2 Y0\nG01 X0 Y0\nM5\nM30\n";
  ASSERT_TRUE(LoadText(mm));
  const Profile expected = SourcePath(program);
  for (GcLengthUnits startUnit : {GcInch, GcMillimetre}) {
    SCOPED_TRACE(startUnit);
    CncProgramFile loader(startUnit, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
    ASSERT_TRUE(loader.Load(folder.Write("inch.nc", inch), program, messages));
    ExpectSamePath(SourcePath(program), expected);
    bool arcSeen = false;
    for (const SegmentPtr& s : SourcePath(program)) {
      if (const auto* arc = dynamic_cast<const PSegmentArcMove*>(s.get())) {
        arcSeen = true;
        EXPECT_NEAR(arc->centre.x, 31.357824f, 0.01f);
        EXPECT_NEAR(arc->centre.y, 50.8f, 0.01f);
      }
    }
    EXPECT_TRUE(arcSeen);

    const std::string saved = folder.File("inch_saved.nc");
    ASSERT_TRUE(file.Save(saved, program));
    CncProgram again;
    ASSERT_TRUE(file.Load(saved, again, messages));
    ExpectSamePath(SourcePath(again), expected);
  }
}

// A program's own feeds are part of the cut: lost in a save, the reloaded
// program would cut every contour at the machine's feed.
TEST_F(CncProgramFileTest, ProgrammedFeedsSurviveASave) {
  std::string text = "G21 G90\nF1234.567\n";
  text += SquareWithLeads(0, 0, 60);
  text += "F800\n";
  text += SquareWithLeads(100, 0, 40);
  text += "F0\n";
  text += SquareWithLeads(200, 0, 40);
  text += "M30\n";
  ASSERT_TRUE(LoadText(text));
  bool fed = false;
  for (const SegmentPtr& s : SourcePath(program)) fed |= s->feed == 800;
  ASSERT_TRUE(fed);

  const std::string saved = folder.File("feeds.nc");
  ASSERT_TRUE(file.Save(saved, program));
  CncProgram loaded;
  ASSERT_TRUE(file.Load(saved, loaded, messages));
  ExpectSamePath(SourcePath(loaded), SourcePath(program));
  ExpectSamePath(loaded.source.Preamble(), program.source.Preamble());
}

TEST_F(CncProgramFileTest, ProgramWithoutTorchIsSavedAsHeaderAndPreamble) {
  ASSERT_TRUE(LoadText("G00 X10 Y10\nG01 X20 Y10\nM30\n"));
  const std::string saved = folder.File("moves.nc");
  ASSERT_TRUE(file.Save(saved, program));
  const std::vector<std::string> lines = Lines(ScratchFolder::Read(saved));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("(*ZU mod:0 ", 0), 0u);
  EXPECT_EQ(lines[1], "G00 X 10.0000 Y 10.0000");
  EXPECT_EQ(lines[2], "G01 X 20.0000 Y 10.0000");
}

TEST_F(CncProgramFileTest, ArcCentresAreMarkedRelativeBeforeTheFirstArc) {
  ASSERT_TRUE(LoadText(kPartWithHole));
  const std::string saved = folder.File("arcs.nc");
  ASSERT_TRUE(file.Save(saved, program));
  const std::string text = ScratchFolder::Read(saved);
  ASSERT_NE(text.find("G91.1\n"), std::string::npos);
  EXPECT_LT(text.find("G91.1\n"), text.find("G3"));
  // Whatever arc-centre mode the loader starts in.
  CncProgramFile absolute(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Absolute);
  CncProgram loaded;
  ASSERT_TRUE(absolute.Load(saved, loaded, messages));
  ExpectSamePath(SourcePath(loaded), SourcePath(program));
}

// A ";" comment may hold parentheses and fill a whole line; written back as
// "(...)" it must not break the file.
TEST_F(CncProgramFileTest, CommentsThatWouldBreakTheFileAreWrittenReadably) {
  const std::string longText(251, 'c');
  ASSERT_TRUE(LoadText("G00 X1 Y1\n;feed (slow) here\nG00 X0 Y0\n;" + longText + "\nM3\nG01 X5 Y0\nM5\nM30\n"));
  const std::string saved = folder.File("comments.nc");
  ASSERT_TRUE(file.Save(saved, program));
  for (const std::string& line : Lines(ScratchFolder::Read(saved))) EXPECT_LE(line.size(), 253u) << line;
  CncProgram loaded;
  ASSERT_TRUE(file.Load(saved, loaded, messages)) << messages.back().code << " at " << messages.back().line;
  ExpectSamePath(SourcePath(loaded), SourcePath(program));
  const std::string text = ScratchFolder::Read(saved);
  EXPECT_NE(text.find("(feed [slow] here)"), std::string::npos) << text;
}

// A NUL far enough into a file passes the text check at its start; kept in a
// comment, it would land near the start of the saved file and have that file
// refused as not text.
TEST_F(CncProgramFileTest, ControlCharactersInACommentAreNotWrittenBack) {
  const std::string text = std::string(5000, '\n') + "(a" + std::string(1, '\0') + "b\x01" +
                              "c)\nG00 X1 Y1\nM3\nG01 X5 Y1\nM5\nM30\n";
  ASSERT_TRUE(LoadText(text));
  const std::string saved = folder.File("control.nc");
  ASSERT_TRUE(file.Save(saved, program));
  const std::string written = ScratchFolder::Read(saved);
  EXPECT_EQ(written.find('\0'), std::string::npos);
  EXPECT_NE(written.find("(a b c)"), std::string::npos) << written;
  CncProgram loaded;
  ASSERT_TRUE(file.Load(saved, loaded, messages)) << messages.back().code << " at " << messages.back().line;
}

// An old header that no longer leads its file (a line was put before it) is
// an ordinary comment; saved, it must not become part of the new header.
TEST_F(CncProgramFileTest, TaggedCommentInsideTheProgramStaysAComment) {
  ASSERT_TRUE(LoadText("S1000\n(*ZU ke:1 kw:5 )\nG00 X1 Y1\nM3\nG01 X5 Y1\nM5\nM30\n"));
  EXPECT_EQ(file.options.present, 0);
  const std::string saved = folder.File("tagged.nc");
  ASSERT_TRUE(file.Save(saved, program));
  CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  CncProgram loaded;
  ASSERT_TRUE(loader.Load(saved, loaded, messages));
  EXPECT_FALSE(loader.options.KerfEnable);
  EXPECT_EQ(loaded.kerf, 0.0f);
  ASSERT_FALSE(loaded.source.Preamble().empty());
  ASSERT_EQ(loaded.source.Preamble().front()->comments.size(), 1u);
  EXPECT_EQ(loaded.source.Preamble().front()->comments.front(), "ZU ke:1 kw:5 ");
}

TEST_F(CncProgramFileTest, SaveReportsAFileThatCannotBeWritten) {
  EXPECT_FALSE(file.Save(folder.File("no-such-folder/x.nc"), program));
  EXPECT_FALSE(file.Save("/dev/full", program));
}

}  // namespace

namespace {

// Real programs from other programs: each loads or is refused with one
// message; a loaded one runs a consistent cut path and saves to a file that
// loads back to the same parts.
TEST(CncProgramFileCorpus, RealProgramsLoadOrAreRefusedAndSaveBack) {
  ScratchFolder folder;
  int loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ZU_CORPUS_DIR) + "/gcode")) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    CncProgramFile file(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
    file.options.KerfEnable = true;
    file.options.Kerf = 0.75f;
    file.options.HoleOptimizerEnabled = true;
    file.options.HoleOptimizerMaxHoleSize = 20;
    file.options.HoleOptimizerSpeed = 60;
    CncProgram program;
    ProgramLoadMessages messages;
    if (!file.Load(path, program, messages)) {
      EXPECT_EQ(messages.size(), 1u);
      EXPECT_TRUE(program.processed.cutPath.empty());
      continue;
    }
    ++loaded;
    EXPECT_TRUE(messages.empty());
    program.Reorder(true);
    for (const SegmentPtr& s : program.processed.cutPath) {
      ASSERT_NE(program.processed.FindById(s->line, nullptr), nullptr);
    }
    const std::string saved = folder.File("saved.nc");
    ASSERT_TRUE(file.Save(saved, program));
    // The segment writer has no plane words: arcs outside the x-y plane (no
    // cutting table makes them) are not written so that they load back.
    bool otherPlane = false;
    const Profile sourcePath = SourcePath(program);
    for (const Profile* piece : {static_cast<const Profile*>(&program.source.Preamble()), &sourcePath}) {
      for (const SegmentPtr& s : *piece) {
        if (const auto* arc = dynamic_cast<const PSegmentArcMove*>(s.get())) otherPlane |= arc->normal.z == 0;
      }
    }
    if (otherPlane) continue;
    CncProgram again;
    ASSERT_TRUE(file.Load(saved, again, messages)) << messages.back().code << " at " << messages.back().line;
    const Profile againPath = SourcePath(again);
    ASSERT_EQ(againPath.size(), sourcePath.size());
    for (std::size_t i = 0; i < sourcePath.size(); ++i) {
      EXPECT_EQ(againPath[i]->kind, sourcePath[i]->kind) << i;
      EXPECT_LT(Distance3(againPath[i]->end, sourcePath[i]->end), 2e-3f) << i;
    }
  }
  EXPECT_GT(loaded, 5);
}

TEST_F(CncProgramFileTest, ASaveInterruptedPartWayKeepsThePreviousFile) {
  ASSERT_TRUE(LoadText(std::string(kFullHeader) + "\n" + kPartWithHole));
  const std::string saved = folder.File("saved.nc");
  ASSERT_TRUE(file.Save(saved, program));
  const std::string before = ScratchFolder::Read(saved);
  ASSERT_TRUE(LoadText(kPartWithHole));
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{40}, before.size() / 2}) {
    platform::ScopedSaveFailure diskFull(failAfter);
    EXPECT_FALSE(file.Save(saved, program)) << failAfter;
    EXPECT_EQ(ScratchFolder::Read(saved), before) << failAfter;
  }
}

// A program whose file is several times the save's block: saved, it is the
// text the parts make in one buffer after the header; a save that fails in
// any block keeps the previous file and leaves no temporary file.
TEST_F(CncProgramFileTest, ASaveLargerThanABlockIsTheWholeTextOrNothing) {
  // Long comment lines before the cuts make a large file of few segments.
  const std::string remark = "(" + std::string(200, 'r') + ")\n";
  std::string text = "G21 G90\n";
  for (int i = 0; i < 2000; ++i) {
    std::istringstream part(SquareWithLeads(30.0f * (i % 40), 30.0f * (i / 40), 20));
    for (std::string line; std::getline(part, line);) text += (line.rfind("G01", 0) == 0 ? remark : "") + line + "\n";
  }
  ASSERT_TRUE(LoadText(text + "M30\n"));
  const std::string saved = folder.File("saved.nc");
  ASSERT_TRUE(file.Save(saved, program));
  const std::string whole = ScratchFolder::Read(saved);
  std::string parts;
  program.source.AppendGCodeOfParts(parts);
  ASSERT_GT(parts.size(), std::size_t{2} << 20);
  ASSERT_GT(whole.size(), parts.size());
  const std::string header = whole.substr(0, whole.size() - parts.size());
  EXPECT_EQ(header.rfind("(*ZU", 0), 0u) << header.substr(0, 80);
  EXPECT_EQ(whole.substr(header.size()), parts);

  ASSERT_TRUE(LoadText(kPartWithHole));
  ASSERT_TRUE(file.Save(saved, program));
  const std::string before = ScratchFolder::Read(saved);
  ASSERT_TRUE(LoadText(text + "M30\n"));
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1, whole.size() / 2,
                                whole.size() - 1}) {
    SCOPED_TRACE(failAfter);
    platform::ScopedSaveFailure diskFull(failAfter);
    EXPECT_FALSE(file.Save(saved, program));
    EXPECT_EQ(ScratchFolder::Read(saved), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.File(""))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"program.nc", "saved.nc"}));
  }
  ASSERT_TRUE(file.Save(saved, program));
  EXPECT_EQ(ScratchFolder::Read(saved), whole);
}

}  // namespace
