#include "motion/WorkFile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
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

// What the log's text of a failed save starts with.
constexpr std::string_view kNotWritten = "Work file not written: ";

// The file is written and read a piece of this many bytes at a time: large
// enough that the disk sees few writes, small beside any job.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::uint64_t kMaxPayloadBytes = kMaxWorkFileBytes - kWorkFileHeaderBytes - kWorkFileCheckBytes;
static_assert(kMaxPayloadBytes == 0xFFFFFFFFu);

// Thrown out of the archive's sink to end a save whose job the file cannot
// hold, whose write failed or that was given up; the writer then knows the
// reason.
struct SaveEnded {
  WorkSaveFault why;
};

// Thrown out of the archive's source to end a load that was given up. Not a
// std::exception: the decoder's own failures are, and after one the rest of
// the file is still read for its checksum.
struct LoadGivenUp {};

bool GivenUp(const std::atomic<bool>* giveUp) { return giveUp != nullptr && giveUp->load(); }

void PutU32(uint8_t* at, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint32_t GetU32(const uint8_t* at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(at[i]) << (8 * i);
  }
  return value;
}

// Where a decode takes the file's bytes from: the file itself a piece at a
// time, or a whole file in memory. Read fills out with the next bytes or
// throws std::out_of_range; the bytes given so far are in Crc().
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  void Read(uint8_t* out, std::size_t n) {
    Take(out, n);
    crc = Crc32(crc, out, n);
  }
  // Reads and checksums n bytes, a piece at a time.
  void Skip(std::uint64_t n) {
    std::vector<uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(n, kPieceBytes)));
    while (n > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, piece.size()));
      Read(piece.data(), take);
      n -= take;
    }
  }
  uint32_t Crc() const { return crc; }

 protected:
  virtual void Take(uint8_t* out, std::size_t n) = 0;

 private:
  uint32_t crc = 0;
};

class MemoryBytes : public FileBytes {
 public:
  MemoryBytes(const uint8_t* data, std::size_t size) : data(data), size(size) {}

 protected:
  void Take(uint8_t* out, std::size_t n) override {
    if (n > size - at) {
      ThrowInputTooShort();
    }
    if (n > 0) {
      std::memcpy(out, data + at, n);
    }
    at += n;
  }

 private:
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

class StreamBytes : public FileBytes {
 public:
  explicit StreamBytes(std::istream& in) : in(in) {}

 protected:
  void Take(uint8_t* out, std::size_t n) override {
    if (!in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n))) {
      throw std::runtime_error("the file could not be read to its end.");
    }
  }

 private:
  std::istream& in;
};

// Decodes a file of size bytes from bytes, which stand at its first byte.
bool DecodeWork(FileBytes& bytes, std::uint64_t size, WorkJob& job, CncProgram& decoded, std::string* error,
                const std::atomic<bool>* giveUp) {
  uint8_t header[kWorkFileHeaderBytes] = {};
  if (size < kWorkFileHeaderBytes) {
    return Fail(error, "Not a work file.");
  }
  try {
    bytes.Read(header, kWorkFileHeaderBytes);
  } catch (const std::exception& e) {
    return Fail(error, "Work file not readable: " + std::string(e.what()));
  }
  if (std::memcmp(header, kWorkFileMagic, kMagicBytes) != 0) {
    return Fail(error, "Not a work file.");
  }
  const uint32_t length = GetU32(header + kMagicBytes);
  // A file of the length plus the CRC carries one; a file of the length alone
  // was written before the CRC existed.
  const std::uint64_t body = size - kWorkFileHeaderBytes;
  const bool sealed = body >= kWorkFileCheckBytes && length == body - kWorkFileCheckBytes;
  if (!sealed && length != body) {
    return Fail(error, "Work file damaged: its length does not match.");
  }
  // The payload is decoded as it is read, so a damaged byte may stop the
  // decoder before the checksum is known: the rest is then read for it, and
  // a checksum that does not match is the reason given.
  std::string reason;
  std::uint64_t consumed = 0;  // the archive reads ahead of what it decoded
  InputArchive archive(
      length,
      [&bytes, &consumed, giveUp](uint8_t* out, std::size_t n) {
        if (GivenUp(giveUp)) {
          throw LoadGivenUp{};
        }
        bytes.Read(out, n);
        consumed += n;
      },
      kPieceBytes);
  try {
    archive(job.options, job.programFileName, job.programOffset);
    LoadProgram(archive, decoded);
    // The flag came after the CRC: a file without the CRC ends here, and one
    // with it may.
    job.originSet = false;
    if (sealed && archive.Remaining() != 0) {
      archive(job.originSet);
    }
    if (archive.Remaining() != 0) {
      reason = "Work file damaged: bytes after the job.";
    }
  } catch (const std::exception& e) {
    reason = "Work file damaged: " + std::string(e.what());
  } catch (const LoadGivenUp&) {
    return Fail(error, "Work file not read: the restore was given up.");
  }
  if (sealed) {
    try {
      bytes.Skip(length - consumed);
      const uint32_t computed = bytes.Crc();
      uint8_t stored[kWorkFileCheckBytes] = {};
      bytes.Read(stored, kWorkFileCheckBytes);
      if (computed != GetU32(stored)) {
        return Fail(error, "Work file damaged: its checksum does not match.");
      }
    } catch (const std::exception& e) {
      return Fail(error, "Work file not readable: " + std::string(e.what()));
    }
  }
  if (!reason.empty()) {
    return Fail(error, reason);
  }
  return true;
}

}  // namespace

bool SaveWorkFile(const std::string& path, const WorkJob& job, const CncProgram& program, std::string* error,
                  WorkSaveFault* fault, const std::atomic<bool>* giveUp) {
  const auto failed = [&](WorkSaveFault kind, const std::string& reason) {
    if (fault != nullptr) {
      *fault = kind;
    }
    return Fail(error, std::string(kNotWritten) + reason);
  };
  // The payload goes to the file a piece at a time as it is encoded; its
  // length and CRC are known only at the end, so the header is written again
  // then.
  platform::AtomicFileWriter writer(path);
  uint8_t header[kWorkFileHeaderBytes] = {};
  std::memcpy(header, kWorkFileMagic, kMagicBytes);
  if (!writer.Write(std::string_view(reinterpret_cast<const char*>(header), kWorkFileHeaderBytes))) {
    return failed(WorkSaveFault::NotWritten, writer.Failure());
  }
  std::uint64_t payload = 0;
  uint32_t payloadCrc = 0;
  std::vector<uint8_t> piece;
  piece.reserve(kPieceBytes + kPieceBytes / 2);
  try {
    OutputArchive archive(
        piece,
        [&](const uint8_t* data, std::size_t n) {
          if (GivenUp(giveUp)) {
            throw SaveEnded{WorkSaveFault::GivenUp};
          }
          payload += n;
          if (payload > kMaxPayloadBytes) {
            throw SaveEnded{WorkSaveFault::TooLarge};
          }
          payloadCrc = Crc32(payloadCrc, data, n);
          if (!writer.Write(std::string_view(reinterpret_cast<const char*>(data), n))) {
            throw SaveEnded{WorkSaveFault::NotWritten};
          }
        },
        kPieceBytes);
    archive(job.options, job.programFileName, job.programOffset);
    SaveProgram(archive, program);
    archive(job.originSet);
    archive.Flush();
  } catch (const SaveEnded& ended) {
    // The writer removes its temporary file as it is destroyed: the previous
    // file stays.
    if (ended.why == WorkSaveFault::TooLarge) {
      return failed(WorkSaveFault::TooLarge, "the job is too large.");
    }
    if (ended.why == WorkSaveFault::GivenUp) {
      return failed(WorkSaveFault::GivenUp, "the save was given up.");
    }
    std::string reason;
    (void)writer.Commit(&reason);  // the write's failure
    return failed(WorkSaveFault::NotWritten, reason);
  } catch (const std::exception& e) {
    return failed(WorkSaveFault::NotEncoded, e.what());
  }
  // The last piece, the sync and the rename are left undone too.
  if (GivenUp(giveUp)) {
    return failed(WorkSaveFault::GivenUp, "the save was given up.");
  }
  PutU32(header + kMagicBytes, static_cast<uint32_t>(payload));
  const uint32_t crc = Crc32Combine(Crc32(0, header, kWorkFileHeaderBytes), payloadCrc, payload);
  uint8_t check[kWorkFileCheckBytes] = {};
  PutU32(check, crc);
  writer.Overwrite(0, std::string_view(reinterpret_cast<const char*>(header), kWorkFileHeaderBytes));
  writer.WriteLast(std::string_view(reinterpret_cast<const char*>(check), kWorkFileCheckBytes));
  std::string reason;
  if (!writer.Commit(&reason)) {
    return failed(WorkSaveFault::NotWritten, reason);
  }
  if (fault != nullptr) {
    *fault = WorkSaveFault::None;
  }
  return true;
}

bool LoadWorkFile(const std::string& path, WorkJob& job, CncProgram& decoded, std::string* error,
                  const std::atomic<bool>* giveUp) {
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
  if (!in) {
    return Fail(error, "Work file not readable: " + path);
  }
  StreamBytes bytes(in);
  return DecodeWork(bytes, size, job, decoded, error, giveUp);
}

bool DecodeWorkFile(const uint8_t* data, std::size_t size, WorkJob& job, CncProgram& decoded,
                    std::string* error) {
  MemoryBytes bytes(data, size);
  return DecodeWork(bytes, size, job, decoded, error, nullptr);
}

// ---- The controller's save and restore of the job

void MotionController::TakeWorkJob(WorkJob& job) {
  job.options.FromParameters(params_);
  job.programFileName = params_.ProgramFileName.Get();
  job.programOffset = params_.ProgramOffset.Get();
}

bool MotionController::WriteWork(const std::string& path, const WorkJob& job, SaveFailure* failure,
                                 const std::atomic<bool>* giveUp) {
  std::string error;
  WorkSaveFault fault = WorkSaveFault::None;
  if (SaveWorkFile(path, job, *LoadedProgram(), &error, &fault, giveUp)) {
    return true;
  }
  Logger::Instance()->Log(error);
  // The operator's text says that the file was not written; the reason
  // follows it (the system's words for a refused write).
  if (failure != nullptr) {
    *failure = SaveFailure{false, error.substr(std::min(error.size(), kNotWritten.size())), fault};
  }
  return false;
}

bool MotionController::ReadWork(const std::string& path, WorkRead& work, const std::atomic<bool>* giveUp) {
  std::string error;
  work.read = LoadWorkFile(path, work.job, work.program, &error, giveUp);
  if (!work.read) {
    Logger::Instance()->Log(error);
    work.failure = error;
  }
  return work.read;
}

bool MotionController::AdoptRestoredJob(const WorkJob& job) {
  // An origin off the table (a file from another table, or the table made
  // smaller since) would place every move of the program there. No refusal
  // is recorded: the window's record of the ask would take it for a move's.
  if (!OnTableWithinLimits(job.programOffset)) {
    Logger::Instance()->Log("Work file not restored: its origin lies outside the table.");
    return false;
  }
  job.options.ToParameters(params_);
  params_.ProgramFileName.SetValue(job.programFileName, params_.ProgramFileName.modified.load());
  params_.ProgramOffset.Set(job.programOffset);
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
