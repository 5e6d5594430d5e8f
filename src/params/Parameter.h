#pragma once
// Machine parameters: typed values with a name, a numeric id and a modified
// flag. Machine setup, the board's values and most operator choices all live
// here. The id is the key everywhere
// outside the program: the board link exchanges a value's raw bytes under it
// and the database keeps its text form under it. Inside, code uses the member
// name.
//
// Thread rule: the controller's poll thread writes status parameters while the
// GUI thread reads them, so every value is safe to read and write from two
// threads at once. Scalars are std::atomic; composite values (points,
// positions, pins, texts) sit behind a small spin lock held only for the copy
// of the value. Read a composite with Get(), never by reference. The flag
// `modified` is atomic too. Name, id, scope and persistence never change after
// the parameter set is built.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "core/Geometry.h"
#include "core/MotionTypes.h"
#include "params/ParameterValues.h"

static_assert(sizeof(Point) == 8, "raw form of a point is two singles");
static_assert(sizeof(Position) == 24, "raw form of a position is six singles");

// Guards the few bytes of one composite value; held only while they are
// copied, so a waiter spins briefly and then yields.
class ValueLock {
 public:
  void lock() noexcept {
    while (busy.exchange(true, std::memory_order_acquire)) {
      while (busy.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { busy.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy{false};
};

// Where a parameter belongs. Board parameters (both kinds) are the ones
// uploaded to the controller board; the numbers are the parameter table's.
enum ParameterScope : int32_t {
  BoardStatusScope = 0,  // the board link's own state
  BoardScope = 1,        // a setting of the controller board
  ApplicationScope = 2,  // kept by the application, never sent to the board
};

enum ParameterPersistence : int32_t {
  Transient = 0,   // run state, never saved
  Persistent = 1,  // saved to the database (and uploaded, for a board parameter)
};

class ParameterBase {
 public:
  std::string name;                    // e.g. "FeedRateOverride", the member's own name
  int32_t id = 0;                      // key of the id lookup, the database row and the board link
  std::atomic<bool> modified{false};   // changed since last cleared by an upload or a load
  ParameterScope scope = BoardStatusScope;
  ParameterPersistence persistent = Transient;

  // Stores a value from its raw form and marks the parameter modified (the
  // bool and float classes only when the value changes).
  virtual void Set(const void* data) = 0;
  // Size of the raw form in bytes.
  virtual size_t Size() const = 0;
  // Copies the raw form into buffer when it fits in capacity bytes; false (and
  // the buffer untouched) otherwise. A copy, not an address: the value may be
  // written by another thread at the same time.
  [[nodiscard]] virtual bool CopyTo(void* buffer, size_t capacity) const = 0;
  // Stores a value from its raw form and sets the modified flag to modifiedFlag.
  virtual void SetValue(const void* data, bool modifiedFlag) = 0;
  // Parses text into the value (component -1: the whole value). Throws
  // std::runtime_error or the standard conversion errors on bad text, and then
  // leaves the value as it was.
  virtual void FromString(const std::string& text, int component = -1);
  // The text form of the value (component -1: the whole value).
  virtual std::string ToString(int component = -1) const;

  bool IsPersistent() const { return persistent == Persistent; }

 protected:
  ParameterBase(std::string parameterName, int32_t parameterId, ParameterScope parameterScope,
                ParameterPersistence persistentFlag)
      : name(std::move(parameterName)), id(parameterId), scope(parameterScope),
        persistent(persistentFlag) {}
  ParameterBase(const ParameterBase& other)
      : name(other.name), id(other.id), modified(other.modified.load()), scope(other.scope),
        persistent(other.persistent) {}
  ParameterBase& operator=(const ParameterBase& other) {
    if (this != &other) {
      name = other.name;
      id = other.id;
      modified.store(other.modified.load());
      scope = other.scope;
      persistent = other.persistent;
    }
    return *this;
  }
  // Parameters are members of the parameter set, never destroyed through a
  // ParameterBase pointer.
  ~ParameterBase() = default;
};

// A parameter whose value is one scalar held in a std::atomic.
template <class T>
class AtomicParameter : public ParameterBase {
 public:
  using ValueType = T;
  std::atomic<T> value;

  AtomicParameter(std::string parameterName, int32_t parameterId, ParameterScope parameterScope,
                  ParameterPersistence persistentFlag, T defaultValue = T{})
      : ParameterBase(std::move(parameterName), parameterId, parameterScope, persistentFlag),
        value(defaultValue) {}
  AtomicParameter(const AtomicParameter& other) : ParameterBase(other), value(other.value.load()) {}
  AtomicParameter& operator=(const AtomicParameter& other) {
    ParameterBase::operator=(other);
    value.store(other.value.load());
    return *this;
  }

  T Get() const { return value.load(); }

  // Typed forms of Set and SetValue, for numbers and enumerators
  // (params.MotionState.Set(MotionStates::Idle)). Templates, so that Set(0)
  // means the number and not a null raw pointer.
  template <class U>
    requires(std::is_arithmetic_v<U> || std::is_enum_v<U>)
  void Set(U v) {
    Store(static_cast<T>(v));
  }
  template <class U>
    requires(std::is_arithmetic_v<U> || std::is_enum_v<U>)
  void SetValue(U v, bool modifiedFlag) {
    value.store(static_cast<T>(v));
    modified.store(modifiedFlag);
  }

  void Set(const void* data) override { Store(FromRaw(data)); }
  size_t Size() const override { return sizeof(T); }
  [[nodiscard]] bool CopyTo(void* buffer, size_t capacity) const override {
    if (capacity < sizeof(T)) return false;
    const T v = value.load();
    std::memcpy(buffer, &v, sizeof(T));
    return true;
  }
  void SetValue(const void* data, bool modifiedFlag) override {
    value.store(FromRaw(data));
    modified.store(modifiedFlag);
  }

 private:
  static T FromRaw(const void* data) {
    if constexpr (std::is_same_v<T, bool>) {
      // The board sends one byte; anything but 0 is true.
      return *static_cast<const unsigned char*>(data) != 0;
    } else {
      T v;
      std::memcpy(&v, data, sizeof(T));
      return v;
    }
  }
  void Store(T v) {
    if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T>) {
      // Only a change counts; for floats a NaN on either side always does.
      if (!(v == value.load())) {
        value.store(v);
        modified.store(true);
      }
    } else {
      value.store(v);
      modified.store(true);
    }
  }
};

// A parameter whose value is a small record behind a ValueLock.
template <class T>
class LockedParameter : public ParameterBase {
 public:
  using ValueType = T;
  static_assert(std::is_trivially_copyable_v<T>);

  LockedParameter(std::string parameterName, int32_t parameterId, ParameterScope parameterScope,
                  ParameterPersistence persistentFlag, T defaultValue = T{})
      : ParameterBase(std::move(parameterName), parameterId, parameterScope, persistentFlag),
        value_(defaultValue) {}
  LockedParameter(const LockedParameter& other) : ParameterBase(other), value_(other.Get()) {}
  LockedParameter& operator=(const LockedParameter& other) {
    if (this != &other) {
      ParameterBase::operator=(other);
      Replace(other.Get());
    }
    return *this;
  }

  T Get() const {
    std::lock_guard<ValueLock> hold(lock_);
    return value_;
  }
  void Set(const T& v) {
    Replace(v);
    modified.store(true);
  }
  void SetValue(const T& v, bool modifiedFlag) {
    Replace(v);
    modified.store(modifiedFlag);
  }

  void Set(const void* data) override { Set(FromRaw(data)); }
  size_t Size() const override { return sizeof(T); }
  [[nodiscard]] bool CopyTo(void* buffer, size_t capacity) const override {
    if (capacity < sizeof(T)) return false;
    const T v = Get();
    std::memcpy(buffer, &v, sizeof(T));
    return true;
  }
  void SetValue(const void* data, bool modifiedFlag) override { SetValue(FromRaw(data), modifiedFlag); }

 protected:
  // Replaces the value and leaves the modified flag alone.
  void Replace(const T& v) {
    std::lock_guard<ValueLock> hold(lock_);
    value_ = v;
  }
  // Changes one part of the value under the lock; the flag is left alone.
  template <class F>
  void Modify(F&& change) {
    std::lock_guard<ValueLock> hold(lock_);
    change(value_);
  }

 private:
  static T FromRaw(const void* data) {
    T v;
    std::memcpy(&v, data, sizeof(T));
    if constexpr (std::is_base_of_v<InputPin, T>) {
      // A polarity byte other than 0 or 1 must not become an invalid bool.
      unsigned char polarityByte;
      std::memcpy(&polarityByte, static_cast<const unsigned char*>(data) + offsetof(InputPin, polarity), 1);
      v.polarity = polarityByte != 0;
      v.reserved = 0;
    }
    return v;
  }

  mutable ValueLock lock_;
  T value_;
};

class ParameterUInt : public AtomicParameter<uint32_t> {
 public:
  using AtomicParameter::AtomicParameter;
  using AtomicParameter::Set;
  using AtomicParameter::SetValue;
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

class ParameterUInt64 : public AtomicParameter<uint64_t> {
 public:
  using AtomicParameter::AtomicParameter;
  using AtomicParameter::Set;
  using AtomicParameter::SetValue;
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

class ParameterFloat : public AtomicParameter<float> {
 public:
  using AtomicParameter::AtomicParameter;
  using AtomicParameter::Set;
  using AtomicParameter::SetValue;
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

class ParameterBool : public AtomicParameter<bool> {
 public:
  using AtomicParameter::AtomicParameter;
  using AtomicParameter::Set;
  using AtomicParameter::SetValue;
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

// The enumeration classes hold their enumeration's value as 32 bits and use
// every operation of ParameterUInt; the class name tells which enumeration.
class ParameterMachineModes : public ParameterUInt {
 public:
  using ParameterUInt::ParameterUInt;
};
class ParameterMotionStates : public ParameterUInt {
 public:
  using ParameterUInt::ParameterUInt;
};
class ParameterStopFaults : public ParameterUInt {
 public:
  using ParameterUInt::ParameterUInt;
};
class ParameterStopPositionStates : public ParameterUInt {
 public:
  using ParameterUInt::ParameterUInt;
};
class ParameterOxyCutStates : public ParameterUInt {
 public:
  using ParameterUInt::ParameterUInt;
};
class ParameterThcMovements : public ParameterUInt {
 public:
  using ParameterUInt::ParameterUInt;
};

class ParameterPoint : public LockedParameter<Point> {
 public:
  using LockedParameter::LockedParameter;
  using LockedParameter::Set;
  using LockedParameter::SetValue;
  // Component 0 is x, 1 is y.
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

class ParameterPosition : public LockedParameter<Position> {
 public:
  using LockedParameter::LockedParameter;
  using LockedParameter::Set;
  using LockedParameter::SetValue;
  // Components 0 to 5 are the axes X Y Z A B C.
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

class ParameterPositionI : public LockedParameter<PositionI> {
 public:
  using LockedParameter::LockedParameter;
  using LockedParameter::Set;
  using LockedParameter::SetValue;
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};

// Text form "pin,polarity"; component 0 is the pin, any other the polarity.
template <class Pin>
class PinParameter : public LockedParameter<Pin> {
 public:
  using LockedParameter<Pin>::LockedParameter;
  using LockedParameter<Pin>::Set;
  using LockedParameter<Pin>::SetValue;
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;
};
extern template class PinParameter<InputPin>;
extern template class PinParameter<OutputPin>;

class ParameterInputPin : public PinParameter<InputPin> {
 public:
  using PinParameter::PinParameter;
};
class ParameterOutputPin : public PinParameter<OutputPin> {
 public:
  using PinParameter::PinParameter;
};

// A text. Its raw form is the text followed by one NUL byte, so GetById and
// SetById can copy it out and store it back unchanged. Text parameters are
// application parameters and never go to the board.
class ParameterString : public ParameterBase {
 public:
  using ValueType = std::string;

  ParameterString(std::string parameterName, int32_t parameterId, ParameterScope parameterScope,
                  ParameterPersistence persistentFlag, std::string defaultValue = {})
      : ParameterBase(std::move(parameterName), parameterId, parameterScope, persistentFlag),
        value_(std::move(defaultValue)) {}
  ParameterString(const ParameterString& other) : ParameterBase(other), value_(other.Get()) {}
  ParameterString& operator=(const ParameterString& other);

  std::string Get() const;
  void Set(const std::string& text);
  void SetValue(const std::string& text, bool modifiedFlag);

  void Set(const void* data) override;
  size_t Size() const override;
  [[nodiscard]] bool CopyTo(void* buffer, size_t capacity) const override;
  void SetValue(const void* data, bool modifiedFlag) override;
  // Takes the whole text and clears the modified flag.
  void FromString(const std::string& text, int component = -1) override;
  std::string ToString(int component = -1) const override;

 private:
  mutable ValueLock lock_;
  std::string value_;
};
