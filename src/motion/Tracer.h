#pragma once
// A recorder of named machine signals over time, written as a Value Change
// Dump (IEEE 1364) text file with a time unit of one microsecond, for a
// waveform viewer. Nothing in the program reads these files back.
//
// A Tracer holds a table of up to 64 signals (one-bit wires, 32-bit integers
// and 32-bit reals), a ring of samples and at most one open file. Samples are
// kept in the ring and written when it is full or when the file is closed, so
// recording costs a lock, a clock reading and a 16-byte store.
//
// Failure rule: a file that cannot be created leaves the tracer closed;
// records are then dropped and the caller goes on. An open trace's write
// errors are not reported: it is a diagnostic aid.
//
// Thread rule: signals are added before the first Open, on one thread. Record
// and Close may run on any thread (the poll thread records, the GUI thread
// opens); Open runs on one thread at a time. A TraceSignal handle is used by
// one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/PrivateFile.h"

// How a signal is declared and how its values are written. Values fixed: the
// declaration table of a trace refers to them.
enum class TraceKind : int32_t {
  Wire = 0,     // one bit: "0" or "1"
  Integer = 1,  // 32 bits, written in binary
  Real = 2,     // IEEE single precision, written with six decimals
};

class Tracer;

// A caller's handle on one signal: passes a value to the tracer only when it
// differs from the last one it was given, also while no trace is open.
class TraceSignal {
 public:
  TraceSignal(Tracer& tracer, int index) : tracer(&tracer), index(index) {}

  void SetBool(bool value);
  void SetInt(int32_t value);
  // A NaN differs from everything, so it is recorded every time.
  void SetFloat(float value);
  // Forgets the last values, so the next value of each kind is recorded.
  void Reset();

  int Index() const { return index; }

 private:
  static constexpr float kNoReal = 1e33f;

  Tracer* tracer;
  int index;
  bool lastBool = false;
  int32_t lastInt = -1;
  float lastReal = kNoReal;
};

class Tracer {
 public:
  static constexpr int kMaxSignals = 64;
  static constexpr std::size_t kRingSamples = 32768;

  // Microseconds from any fixed point; only differences are written.
  using Clock = std::function<uint64_t()>;

  // Samples are timed by the link's clock (ElapsedMicroseconds).
  Tracer();
  // Samples are timed by the given clock (tests pass a simulated one).
  explicit Tracer(Clock clock);
  // Closes an open trace, writing its pending samples.
  ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Appends a signal. name must outlive the tracer (it is not copied).
  // Throws std::length_error past kMaxSignals.
  TraceSignal AddSignal(const char* name, TraceKind kind);

  // Closes an open trace, then starts a new file (header, declarations and a
  // 0 for every signal at time 0). When the file cannot be created the tracer
  // stays closed.
  void Open(const std::string& fileName);
  // Writes the pending samples and closes the file; nothing when closed.
  void Close();
  // Appends one sample (the value's bits) when a trace is open; a full ring
  // is written out at once.
  void Record(int index, uint32_t value);
  bool IsOpen() const;

 private:
  struct Sample {
    uint32_t index;
    uint32_t value;
    uint64_t time;  // low 32 bits of the clock, microseconds
  };
  static_assert(sizeof(Sample) == 16);

  struct Signal {
    const char* name;
    TraceKind kind;
  };

  // Both with traceLock held.
  void Flush();
  void CloseLocked();
  void WriteValue(const Signal& signal, int index, uint32_t value);
  void WriteIdentifier(int index);

  Clock clock;
  // Held while a sample is stored, while the ring is written out, and while a
  // file is opened or closed; taken by the recording thread and the GUI.
  mutable std::mutex traceLock;
  platform::PrivateFileStream file;
  bool open = false;
  bool timeBaseTaken = false;
  uint32_t timeBase = 0;
  Signal signals[kMaxSignals] = {};
  int signalCount = 0;
  std::unique_ptr<Sample[]> ring;
  std::size_t pending = 0;  // samples in the ring not yet written
};
