// The work file keeps a job across a restart: what is read back must be what
// was saved, and a damaged, truncated or oversized file must be refused as a
// whole, since the controller applies nothing it could not read completely.

#include "motion/WorkFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Serialization.h"
#include "core/StringUtils.h"
#include "motion/ManySquares.h"
#include "parts/CncProgram.h"
#include "parts/ProgramArchive.h"
#include "parts/SegmentArchive.h"
#include "support/ProgramTestSupport.h"
#include "params/MachineParameters.h"
#include "platform/AtomicFile.h"
#include "support/ScratchTempFolder.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The length field made to match the bytes that follow it: the file of a
// version without the checksum.
void FixLength(std::vector<uint8_t>& bytes) { PutU32(bytes, 6, static_cast<uint32_t>(bytes.size() - 10)); }

// The checksum and the origin flag before it taken off: a file as versions
// before the checksum wrote them, so that a damaged record reaches the
// decoder.
void Unseal(std::vector<uint8_t>& bytes) {
  ASSERT_GE(bytes.size(), kWorkFileHeaderBytes + kWorkFileCheckBytes + 1);
  bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(kWorkFileCheckBytes + 1), bytes.end());
  FixLength(bytes);
}

// A part with a hole and a square part with leads, kerf applied, the hole
// already cut (disabled), run backwards from segment 3, rotated.
void MakeJob(CncProgram& program, WorkJob& job) {
  // The part with the hole after its "G21 G90" line.
  const std::string text =
      "G21 G90\n" + program_test::SquareWithLeads(100, 0, 30) + (program_test::kPartWithHole + 8);
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(text)));
  ASSERT_TRUE(program.SetKerf(1.5f, true));
  ASSERT_TRUE(program.SetHoleOptimizer(true, 12, 55));
  ASSERT_GE(program.processed.cutPath.size(), 4u);
  program.SetProfileEnabled(program.processed.cutPath[2]->line, false);
  program.Reorder(false);
  program.SetReverse(1);
  program.cursor = 3;
  program.workFileValue = 77;
  program.transform.m[12] = 4.5f;

  job.options.MachineMode = 2;
  job.options.ThcEnabled = true;
  job.options.PierceTime = 0.75f;
  job.options.OxyCutPierceHeight = 9.5f;
  job.options.TouchMaximumDistance = 5;
  job.options.Kerf = 1.5f;
  job.options.CuttingFeedRate = 2400;
  job.programFileName = "/jobs/flange plate.nc";
  job.programOffset = Position(100, 200, -12.5f, 0, 0, 1);
  job.originSet = true;
}

class WorkFileTest : public ScratchTempFolderTest {
 protected:
  void SetUp() override {
    ScratchTempFolderTest::SetUp();
    path = scratch + "/work.zuwf";
    MakeJob(program, job);
    ASSERT_TRUE(SaveWorkFile(path, job, program));
    saved = ReadBytes(path);
  }

  // Loads the file into temporaries; the reason of a refusal in `error`.
  bool Load(const std::vector<uint8_t>& bytes) {
    WriteBytes(path, bytes);
    WorkJob readJob;
    CncProgram decoded;
    error.clear();
    return LoadWorkFile(path, readJob, decoded, &error);
  }

  std::string path;
  CncProgram program;
  WorkJob job;
  std::vector<uint8_t> saved;
  std::string error;
};

TEST_F(WorkFileTest, LayoutOfTheHeaderAndTheFirstItems) {
  ASSERT_GT(saved.size(), 83u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "ZUWORK");
  uint32_t length = 0;
  std::memcpy(&length, &saved[6], 4);
  EXPECT_EQ(length, saved.size() - 14);  // the CRC-32 follows the payload
  EXPECT_EQ(saved[10], 2);  // machine mode, little-endian
  // The settings take 69 bytes, so the file name's length is at 79.
  uint32_t nameLength = 0;
  std::memcpy(&nameLength, &saved[79], 4);
  EXPECT_EQ(nameLength, job.programFileName.size());
  EXPECT_EQ(std::string(saved.begin() + 83, saved.begin() + 83 + nameLength), job.programFileName);
}

TEST_F(WorkFileTest, RoundTripRestoresTheWholeJob) {
  WorkJob readJob;
  CncProgram decoded;
  ASSERT_TRUE(LoadWorkFile(path, readJob, decoded, &error)) << error;
  EXPECT_EQ(readJob.options, job.options);
  EXPECT_EQ(readJob.programFileName, job.programFileName);
  EXPECT_EQ(std::memcmp(&readJob.programOffset, &job.programOffset, sizeof(Position)), 0);
  EXPECT_TRUE(readJob.originSet);

  ASSERT_EQ(decoded.document.size(), program.document.size());
  for (size_t i = 0; i < program.document.size(); ++i) {
    EXPECT_EQ(decoded.document[i]->TypeName(), program.document[i]->TypeName()) << i;
    EXPECT_EQ(decoded.document[i]->line, program.document[i]->line) << i;
  }
  // Ids and enabled flags as saved: the cut path's lines still name the parts.
  ASSERT_EQ(decoded.processed.cutPath.size(), program.processed.cutPath.size());
  for (size_t i = 0; i < program.processed.cutPath.size(); ++i) {
    EXPECT_EQ(decoded.processed.cutPath[i]->line, program.processed.cutPath[i]->line) << i;
    EXPECT_EQ(decoded.processed.cutPath[i]->kind, program.processed.cutPath[i]->kind) << i;
  }
  // The source keeps no cut path; the file holds the one its parts make.
  Profile made;
  program.source.MakeCutPath(made);
  ASSERT_FALSE(made.empty());
  ASSERT_EQ(decoded.source.StoredCutPath().size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(decoded.source.StoredCutPath()[i]->line, made[i]->line) << i;
    EXPECT_EQ(decoded.source.StoredCutPath()[i]->kind, made[i]->kind) << i;
    EXPECT_EQ(decoded.source.StoredCutPath()[i]->start, made[i]->start) << i;
  }
  // The parts as loaded come back as they were read: the same records, and
  // the same program text when saved.
  ASSERT_FALSE(program.source.Parts().empty());
  ASSERT_EQ(decoded.source.Parts().size(), program.source.Parts().size());
  for (size_t i = 0; i < program.source.Parts().size(); ++i) {
    EXPECT_EQ(decoded.source.Parts()[i].id, program.source.Parts()[i].id) << i;
  }
  std::string savedText;
  std::string restoredText;
  program.source.AppendGCodeOfParts(savedText);
  decoded.source.AppendGCodeOfParts(restoredText);
  EXPECT_EQ(restoredText, savedText);
  std::map<int, bool> before;
  std::map<int, bool> after;
  program.ProfileFlags(before);
  decoded.ProfileFlags(after);
  EXPECT_EQ(after, before);
  EXPECT_NE(std::count_if(after.begin(), after.end(), [](auto& f) { return !f.second; }), 0);
  EXPECT_EQ(decoded.reverse, 1);
  EXPECT_EQ(decoded.cursor, 3);
  EXPECT_EQ(decoded.workFileValue, 77);
  EXPECT_EQ(decoded.kerf, 1.5f);
  EXPECT_EQ(decoded.holeOptimizerMaxHoleSize, 12.0f);
  EXPECT_EQ(decoded.holeOptimizerSpeed, 55.0f);
  EXPECT_EQ(decoded.transform.m[12], 4.5f);

  // Saved again, the restored job gives the same bytes.
  const std::string again = scratch + "/again.zuwf";
  ASSERT_TRUE(SaveWorkFile(again, readJob, decoded));
  EXPECT_TRUE(ReadBytes(again) == saved);
}

TEST_F(WorkFileTest, EmptyProgramRoundTrips) {
  CncProgram empty;
  ASSERT_TRUE(SaveWorkFile(path, WorkJob{}, empty));
  WorkJob readJob;
  CncProgram decoded;
  ASSERT_TRUE(LoadWorkFile(path, readJob, decoded, &error)) << error;
  EXPECT_TRUE(decoded.document.empty());
  EXPECT_TRUE(decoded.processed.cutPath.empty());
  EXPECT_TRUE(decoded.source.Parts().empty());
}

TEST_F(WorkFileTest, AdoptedProgramReplacesTheLiveOneWithItsIndex) {
  CncProgram live;
  ASSERT_TRUE(live.SetDocument(program_test::ReadDocument(program_test::kPartWithHole)));
  MachineParameters parameters;
  live.EstimateRunTime(parameters);
  {
    WorkJob readJob;
    CncProgram decoded;
    ASSERT_TRUE(LoadWorkFile(path, readJob, decoded));
    decoded.UpdateBounds();
    // Planned apart with live's speeds, as beside the window.
    CncProgram::EstimatePlan plan;
    live.CopyPlanSpeeds(plan);
    ASSERT_TRUE(CncProgram::PlanApart(decoded.processed.cutPath, plan));
    AdoptProgram(live, decoded);
    live.TakePlan(plan);
  }  // the replaced program's segments die with the temporary
  EXPECT_EQ(live.document.size(), program.document.size());
  EXPECT_EQ(live.cursor, 3);
  ASSERT_EQ(live.processed.cutPath.size(), program.processed.cutPath.size());
  // The segment index and the estimate point into the adopted cut path (a
  // pointer left into the replaced one would be caught by the sanitizer).
  const ProfileSegment* move = nullptr;
  for (size_t i = 1; i < live.processed.cutPath.size() && move == nullptr; ++i) {
    if (live.processed.cutPath[i]->kind == SegmentKind::LinearMove) move = live.processed.cutPath[i].get();
  }
  ASSERT_NE(move, nullptr);
  Point foot;
  EXPECT_TRUE(live.PickNearestPoint(Point(move->end.x, move->end.y), foot, 0.5f));
  EXPECT_GT(live.EstimatedTime(), 0.0f);
  EXPECT_EQ(live.PlansInPlace(), 1u) << "the plan made apart was not taken";
}

constexpr const char* kNotWork = "Not a work file";
constexpr const char* kTooShort = "not large enough";
constexpr const char* kLength = "length does not match";

struct BadFile {
  const char* name;
  void (*damage)(std::vector<uint8_t>&);
  const char* reason;  // part of the refusal's text
};

const BadFile kBadFiles[] = {
    {"shorter than the magic", [](std::vector<uint8_t>& b) { b.resize(4); }, kNotWork},
    {"magic only", [](std::vector<uint8_t>& b) { b.resize(6); }, kNotWork},
    {"header without payload", [](std::vector<uint8_t>& b) { b.resize(10); FixLength(b); }, kTooShort},
    {"other magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, kNotWork},
    {"truncated in the settings", [](std::vector<uint8_t>& b) { b.resize(40); FixLength(b); }, kTooShort},
    {"truncated in the program", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); FixLength(b); },
     kTooShort},
    {"last byte missing", [](std::vector<uint8_t>& b) { Unseal(b); b.pop_back(); FixLength(b); }, kTooShort},
    {"truncated, length as written", [](std::vector<uint8_t>& b) { b.erase(b.end() - 100, b.end()); },
     kLength},
    {"length beyond the file", [](std::vector<uint8_t>& b) { PutU32(b, 6, 0xfffffff0u); }, kLength},
    {"length short of the file", [](std::vector<uint8_t>& b) { PutU32(b, 6, uint32_t(b.size() - 11)); },
     kLength},
    {"byte after the job", [](std::vector<uint8_t>& b) { b.push_back(0); FixLength(b); },
     "bytes after the job"},
    {"byte after the program of a file without checksum", [](std::vector<uint8_t>& b) {
       Unseal(b);
       b.push_back(1);
       FixLength(b);
     }, "bytes after the job"},
    {"file name longer than the file", [](std::vector<uint8_t>& b) { Unseal(b); PutU32(b, 79, 0x7fffffffu); },
     kTooShort},
    {"node count beyond the file", [](std::vector<uint8_t>& b) {
       Unseal(b);
       const uint32_t name = b[79];
       PutU32(b, 83 + name + 24, 0x40000000u);
     }, kTooShort},
    {"unknown node type id", [](std::vector<uint8_t>& b) {
       Unseal(b);
       const uint32_t name = b[79];
       b[83 + name + 24 + 4] ^= 0x5a;
     }, "Undeclared"},
    {"segment where a document node belongs", [](std::vector<uint8_t>& b) {
       Unseal(b);
       const uint32_t name = b[79];
       for (int i = 0; i < 8; ++i) b[83 + name + 28 + i] = uint8_t(SegmentTypeId::LinearMove >> (8 * i));
     }, "Work file damaged"},
};

TEST_F(WorkFileTest, DamagedFilesAreRefused) {
  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    std::vector<uint8_t> bytes = saved;
    bad.damage(bytes);
    EXPECT_FALSE(Load(bytes));
    EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
  }
}

// Most single flipped bits give another valid value (a coordinate, a flag, a
// count that still fits): only the checksum tells them from the saved job.
TEST_F(WorkFileTest, EverySingleBitFlipIsRefused) {
  for (size_t at = 0; at < saved.size(); ++at) {
    std::vector<uint8_t> bytes = saved;
    bytes[at] ^= static_cast<uint8_t>(1u << (at % 8));
    EXPECT_FALSE(Load(bytes)) << "bit " << at % 8 << " of byte " << at;
  }
  std::vector<uint8_t> bytes = saved;
  bytes[saved.size() / 2] ^= 0x10;
  EXPECT_FALSE(Load(bytes));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
}

TEST_F(WorkFileTest, FileWithoutChecksumOfEarlierVersionsIsStillRead) {
  std::vector<uint8_t> old = saved;
  Unseal(old);
  WriteBytes(path, old);
  WorkJob readJob;
  CncProgram decoded;
  ASSERT_TRUE(LoadWorkFile(path, readJob, decoded, &error)) << error;
  EXPECT_EQ(readJob.programFileName, job.programFileName);
  EXPECT_EQ(decoded.cursor, program.cursor);
  EXPECT_EQ(decoded.processed.cutPath.size(), program.processed.cutPath.size());
  // Nothing says the board had its origin: it is to be set again.
  EXPECT_FALSE(readJob.originSet);
  // Saved again with the origin set, it carries the flag and the checksum.
  readJob.originSet = true;
  ASSERT_TRUE(SaveWorkFile(path, readJob, decoded));
  EXPECT_TRUE(ReadBytes(path) == saved);
}

// A job's file as an earlier version wrote it, from one vector encoded
// whole, with the checksum but without the origin flag: it restores with the
// origin to be set again, and is written again byte for byte but for the
// flag.
TEST_F(WorkFileTest, AFileOfTheWholeVectorWriterRestoresAndIsWrittenAgainByteForByte) {
  const std::string fixture = std::string(ZU_TEST_DATA_DIR) + "/motion/workfile/flange-job.zuwf";
  const std::vector<uint8_t> before = ReadBytes(fixture);
  ASSERT_FALSE(before.empty()) << fixture;
  WorkJob readJob;
  CncProgram decoded;
  ASSERT_TRUE(LoadWorkFile(fixture, readJob, decoded, &error)) << error;
  EXPECT_EQ(readJob.options, job.options);
  EXPECT_EQ(readJob.programFileName, "/jobs/flange plate.nc");
  EXPECT_EQ(readJob.programOffset.y, 200.0f);
  EXPECT_EQ(decoded.cursor, 3);
  EXPECT_EQ(decoded.processed.cutPath.size(), program.processed.cutPath.size());
  EXPECT_FALSE(readJob.originSet);
  ASSERT_TRUE(SaveWorkFile(path, readJob, decoded, &error)) << error;
  const std::vector<uint8_t> again = ReadBytes(path);
  ASSERT_EQ(again.size(), before.size() + 1);
  const std::size_t payloadEnd = before.size() - kWorkFileCheckBytes;
  EXPECT_TRUE(std::equal(before.begin() + kWorkFileHeaderBytes, before.begin() + payloadEnd,
                         again.begin() + kWorkFileHeaderBytes));
  EXPECT_EQ(again[payloadEnd], 0);  // the origin flag, not set
}

// A job many pieces long: the file written a piece at a time is the one the
// whole job encoded in one vector makes, and reads back.
TEST_F(WorkFileTest, ALargeJobWrittenInPiecesIsTheFileOfTheWholeEncoding) {
  CncProgram large;
  ASSERT_TRUE(large.SetDocument(program_test::ReadDocument(controller_test::ManySquares(3000))));
  ASSERT_TRUE(large.SetKerf(1.5f, true));
  ASSERT_TRUE(SaveWorkFile(path, job, large, &error)) << error;
  std::vector<uint8_t> whole;
  OutputArchive archive(whole);
  archive.WriteBytes(kWorkFileMagic, 6);
  archive(uint32_t{0}, job.options, job.programFileName, job.programOffset);
  SaveProgram(archive, large);
  archive(job.originSet);
  PutU32(whole, 6, static_cast<uint32_t>(whole.size() - kWorkFileHeaderBytes));
  const uint32_t crc = Crc32(0, whole.data(), whole.size());
  for (int i = 0; i < 4; ++i) whole.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  ASSERT_GT(whole.size(), std::size_t{4} << 20);
  const std::vector<uint8_t> written = ReadBytes(path);
  ASSERT_EQ(written.size(), whole.size());
  EXPECT_TRUE(written == whole);
  WorkJob readJob;
  CncProgram decoded;
  ASSERT_TRUE(LoadWorkFile(path, readJob, decoded, &error)) << error;
  EXPECT_EQ(decoded.processed.cutPath.size(), large.processed.cutPath.size());
}

TEST_F(WorkFileTest, EveryTruncationIsRefused) {
  // Cut at every tenth byte with the length patched to match, so each cut
  // reaches the decoder and ends some record early.
  for (size_t size = 10; size < saved.size(); size += 10) {
    std::vector<uint8_t> bytes(saved.begin(), saved.begin() + size);
    FixLength(bytes);
    EXPECT_FALSE(Load(bytes)) << "cut at " << size;
  }
}

TEST_F(WorkFileTest, OversizedFileIsRefusedUnread) {
  std::filesystem::resize_file(path, kMaxWorkFileBytes + 1);  // sparse: nothing is written
  WorkJob readJob;
  CncProgram decoded;
  EXPECT_FALSE(LoadWorkFile(path, readJob, decoded, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST_F(WorkFileTest, PartTreeNestedTooDeepIsRefused) {
  CncProgram deep;
  PartTreeNode* node = &deep.processed;
  for (int depth = 0; depth <= kMaxStoredPartDepth + 1; ++depth) {
    node = &node->children.emplace_back();
  }
  ASSERT_TRUE(SaveWorkFile(path, job, deep));
  WorkJob readJob;
  CncProgram decoded;
  EXPECT_FALSE(LoadWorkFile(path, readJob, decoded, &error));
  EXPECT_NE(error.find("too deep"), std::string::npos) << error;
}

TEST_F(WorkFileTest, SaveInterruptedPartWayLeavesThePreviousFileWhole) {
  job.programFileName = "another.nc";
  {
    platform::ScopedSaveFailure failure(saved.size() / 2);
    EXPECT_FALSE(SaveWorkFile(path, job, program, &error));
  }
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(ReadBytes(path) == saved);
  // Nothing but the work file is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 1);
}

// The program ending gives up a save or a restore of a large job where it
// stands: the save leaves the previous file whole and no temporary file, the
// load says it was given up (not that the file is damaged).
TEST_F(WorkFileTest, AGivenUpSaveOrLoadOfALargeJobLeavesThePreviousFileWhole) {
  CncProgram large;
  ASSERT_TRUE(large.SetDocument(program_test::ReadDocument(controller_test::ManySquares(3000))));
  const std::atomic<bool> givenUp{true};
  WorkSaveFault fault = WorkSaveFault::None;
  EXPECT_FALSE(SaveWorkFile(path, job, large, &error, &fault, &givenUp));
  EXPECT_EQ(fault, WorkSaveFault::GivenUp);
  EXPECT_NE(error.find("given up"), std::string::npos) << error;
  EXPECT_TRUE(ReadBytes(path) == saved);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 1);

  ASSERT_TRUE(SaveWorkFile(path, job, large, &error)) << error;
  WorkJob readJob;
  CncProgram decoded;
  EXPECT_FALSE(LoadWorkFile(path, readJob, decoded, &error, &givenUp));
  EXPECT_NE(error.find("given up"), std::string::npos) << error;
}

TEST_F(WorkFileTest, UnwritableRecordLeavesThePreviousFileWhole) {
  program.processed.cutPath.emplace_back();  // an empty entry cannot be stored
  EXPECT_FALSE(SaveWorkFile(path, job, program, &error));
  EXPECT_NE(error.find("null pointer"), std::string::npos) << error;
  EXPECT_TRUE(ReadBytes(path) == saved);
  program.processed.cutPath.pop_back();
}

TEST_F(WorkFileTest, UnwritableFolderIsReported) {
  EXPECT_FALSE(SaveWorkFile(scratch + "/no-such-folder/work.zuwf", job, program, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
