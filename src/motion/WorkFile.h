#pragma once
// The work file ("work.zuwf") keeps a job in progress across a restart of the
// program: cut settings, program file name, program origin, and the loaded
// cutting program whole (document, part lists with each part's enabled flag,
// cursor, direction, kerf, rotation, hole optimizer, transform), and whether
// the origin was set when the job was saved.
//
// Layout: "ZUWORK", the payload length (u32, little-endian), the payload: the
// settings record, the file name, the offset, the program record and the
// origin-set flag (bool), in the archive format of core/Serialization.h
// (records in parts/ProgramArchive.h), then the CRC-32 of everything before
// it (u32, little-endian). A flipped bit anywhere in the file is caught by
// the CRC: the decoder alone would take most of them for other valid values.
// Earlier versions wrote less, and their files are still read: files from
// before the flag end with the program record, and read as saved without an
// origin (nothing says the board had one); files from before the CRC end with
// the payload and are read with the decoder's checks only. Versions before
// the flag refuse the files of this one.
//
// Failure rule: neither function throws for a bad file or a failed write;
// both return false with the reason. A save replaces the file whole or not at
// all (platform/AtomicFile.h). Both go through the file a piece at a time,
// never holding it whole in memory, and either is given up at its next piece
// once its give-up flag is set (the program is ending): a save then leaves
// the previous file as it was, a load gives nothing. A load reads into the
// caller's temporaries and succeeds only when the whole file is valid: magic,
// a length equal to the bytes that follow, every count and text within the
// bytes left, every record of a known class, and no byte after the last item.
// The caller applies nothing until it succeeded. Thread rule: the caller's
// thread; the program must not change meanwhile.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Geometry.h"
#include "parts/WorkOptions.h"

class CncProgram;

// The file's first six bytes.
inline constexpr char kWorkFileMagic[] = "ZUWORK";
inline constexpr std::size_t kWorkFileHeaderBytes = 10;  // magic and payload length
inline constexpr std::size_t kWorkFileCheckBytes = 4;    // the CRC-32 after the payload
// The largest file the payload's length field can describe; larger files are
// refused before they are read. A job's file takes about 410 bytes a line
// (the generated plasma nest), so this admits some ten million lines, more
// than a program's memory budget allows on the machines it runs on.
inline constexpr std::uint64_t kMaxWorkFileBytes = kWorkFileHeaderBytes + 0xFFFFFFFFu + kWorkFileCheckBytes;

// What the work file keeps besides the program.
struct WorkJob {
  WorkOptions options;          // the cut settings (present flag not stored)
  std::string programFileName;  // path of the program file last loaded
  Position programOffset;       // program origin in machine coordinates
  // The origin was set for this job and taken by the board when it was
  // saved: only then is a restored job ready to start without setting it.
  bool originSet = false;
};

// Why a save of the work failed, for the operator's text; the error text
// says it in the log's words.
enum class WorkSaveFault {
  None = 0,
  TooLarge = 1,    // the file would pass kMaxWorkFileBytes
  NotEncoded = 2,  // a record of the program could not be stored
  NotWritten = 3,  // the folder or the disk refused the file (the error says which)
  GivenUp = 4,     // the give-up flag was set; the previous file is as it was
};

// Writes the job and the program to path; giveUp may be null.
[[nodiscard]] bool SaveWorkFile(const std::string& path, const WorkJob& job, const CncProgram& program,
                                std::string* error = nullptr, WorkSaveFault* fault = nullptr,
                                const std::atomic<bool>* giveUp = nullptr);

// Reads path into job and into decoded, which should be a freshly made
// program; on false both hold a partial result to be thrown away. giveUp may
// be null.
[[nodiscard]] bool LoadWorkFile(const std::string& path, WorkJob& job, CncProgram& decoded,
                                std::string* error = nullptr, const std::atomic<bool>* giveUp = nullptr);
// The same for a whole file already in memory.
[[nodiscard]] bool DecodeWorkFile(const uint8_t* data, std::size_t size, WorkJob& job, CncProgram& decoded,
                                  std::string* error = nullptr);
