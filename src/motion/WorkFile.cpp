#include "motion/WorkFile.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/Log.h"
#include "core/Serialization.h"
#include "core/StringUtils.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/ProgramArchive.h"
#include "platform/AtomicFile.h"

namespace {

constexpr std::size_t kMagicBytes = sizeof(kWorkFileMagic) - 1;
static_assert(kMagicBytes + 4 == kWorkFileHeaderBytes);

bool Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) {
    *error = reason;
  }
  return false;
}

}  // namespace

bool SaveWorkFile(const std::string& path, const WorkJob& job, const CncProgram& program,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  try {
    // Everything is encoded before the file is touched: a record that cannot
    // be written leaves the previous file as it was.
    OutputArchive archive(bytes);
    archive.WriteBytes(kWorkFileMagic, kMagicBytes);
    archive(uint32_t{0}, job.options, job.programFileName, job.programOffset);
    SaveProgram(archive, program);
  } catch (const std::exception& e) {
    return Fail(error, std::string("Work file not written: ") + e.what());
  }
  const std::size_t payload = bytes.size() - kWorkFileHeaderBytes;
  if (payload > kMaxWorkFileBytes - kWorkFileHeaderBytes - kWorkFileCheckBytes) {
    return Fail(error, "Work file not written: the job is too large.");
  }
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[kMagicBytes + i] = static_cast<uint8_t>(payload >> (8 * i));
  }
  const uint32_t crc = Crc32(0, bytes.data(), bytes.size());
  for (std::size_t i = 0; i < kWorkFileCheckBytes; ++i) {
    bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  }
  std::string reason;
  if (!platform::SaveFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &reason)) {
    return Fail(error, "Work file not written: " + reason);
  }
  return true;
}

bool LoadWorkFile(const std::string& path, WorkJob& job, CncProgram& decoded, std::string* error) {
  std::error_code ec;
  const std::filesystem::path file(path);
  // A pipe or device would block or never end.
  if (!std::filesystem::is_regular_file(file, ec)) {
    return Fail(error, "Work file not found: " + path);
  }
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    return Fail(error, "Work file not readable: " + path);
  }
  if (size > kMaxWorkFileBytes) {
    return Fail(error, "Work file too large: " + path);
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return Fail(error, "Work file not readable: " + path);
  }
  return DecodeWorkFile(bytes.data(), bytes.size(), job, decoded, error);
}

bool DecodeWorkFile(const uint8_t* data, std::size_t size, WorkJob& job, CncProgram& decoded,
                    std::string* error) {
  if (size < kWorkFileHeaderBytes || std::memcmp(data, kWorkFileMagic, kMagicBytes) != 0) {
    return Fail(error, "Not a work file.");
  }
  uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    length |= static_cast<uint32_t>(data[kMagicBytes + i]) << (8 * i);
  }
  // A file of the length plus the CRC carries one; a file of the length alone
  // was written before the CRC existed.
  const std::size_t body = size - kWorkFileHeaderBytes;
  if (body >= kWorkFileCheckBytes && length == body - kWorkFileCheckBytes) {
    uint32_t stored = 0;
    for (std::size_t i = 0; i < kWorkFileCheckBytes; ++i) {
      stored |= static_cast<uint32_t>(data[kWorkFileHeaderBytes + length + i]) << (8 * i);
    }
    if (Crc32(0, data, kWorkFileHeaderBytes + length) != stored) {
      return Fail(error, "Work file damaged: its checksum does not match.");
    }
  } else if (length != body) {
    return Fail(error, "Work file damaged: its length does not match.");
  }
  try {
    InputArchive archive(data + kWorkFileHeaderBytes, length);
    archive(job.options, job.programFileName, job.programOffset);
    LoadProgram(archive, decoded);
    if (archive.Remaining() != 0) {
      return Fail(error, "Work file damaged: bytes after the program.");
    }
  } catch (const std::exception& e) {
    return Fail(error, "Work file damaged: " + std::string(e.what()));
  }
  return true;
}

// ---- The controller's save and restore of the job

void MotionController::TakeWorkJob(WorkJob& job) {
  job.options.FromParameters(params_);
  job.programFileName = params_.ProgramFileName.Get();
  job.programOffset = params_.ProgramOffset.Get();
}

bool MotionController::WriteWork(const std::string& path, const WorkJob& job) {
  std::string error;
  if (SaveWorkFile(path, job, program_, &error)) {
    return true;
  }
  Logger::Instance()->Log(error);
  auto hold = Lock();
  saveError_ = error;
  return false;
}

bool MotionController::ReadWork(const std::string& path, WorkRead& work) {
  // Decoded aside: a file that is not valid to its last byte changes nothing.
  std::string error;
  work.read = LoadWorkFile(path, work.job, work.program, &error);
  if (!work.read) {
    Logger::Instance()->Log(error);
  }
  return work.read;
}

bool MotionController::AdoptWorkRead(WorkRead& work) {
  if (!work.read) {
    return false;
  }
  // An origin off the table (a file from another table, or the table made
  // smaller since) would place every move of the program there.
  if (!WithinBounds(work.job.programOffset)) {
    Logger::Instance()->Log("Work file not restored: its origin lies outside the table.");
    return false;
  }
  work.job.options.ToParameters(params_);
  params_.ProgramFileName.SetValue(work.job.programFileName, params_.ProgramFileName.modified.load());
  params_.ProgramOffset.Set(work.job.programOffset);
  AdoptProgram(program_, work.program, params_);
  work.adopted = true;
  return true;
}

bool MotionController::UploadRestored(const Position& previousOrigin) {
  auto hold = Lock();
  // One that did not take them cuts at another origin than the one shown:
  // the job is restored, its origin is not, and the operator sets it again.
  if (UpdateParameters()) {
    return true;
  }
  // An upload asked before the restore and done after it may have taken the
  // restored origin already: then the board holds the one shown.
  if (params_.ProgramOffset.modified.load()) {
    Logger::Instance()->Log("Work file restored without its origin: the controller did not take it.");
    params_.ProgramOffset.Set(previousOrigin);
  } else {
    Logger::Instance()->Log("Work file restored with its origin, but the controller did not take its settings.");
  }
  return false;
}
