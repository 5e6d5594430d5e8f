#pragma once
// The one machine parameter set of the process: every parameter of
// ParameterTable.h as a member named after it, an id lookup and the ordered
// list that saving, uploading and exporting walk.
//
// Thread rule: the controller's poll thread and the GUI thread use the set at
// the same time without a lock around it. Single values are safe to read and
// write concurrently (see Parameter.h); the lookup and the list never change
// after construction. Load, save, import and FromConfig run on the GUI thread.
//
// The members are public: the program reads and writes them by name
// (params.Kerf.Get(), params.FeedRateOverride.Set(60u)).

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "params/Parameter.h"
#include "params/ParameterTable.h"

class CncDb;
struct MachineConfig;

// The 28 parameters of one axis.
class AxisParameters {
 public:
  // Builds the block of axis `axis` (0 to 5) with names, ids and defaults.
  explicit AxisParameters(int axis);
  // Copies every member with name, id, flags and value (the presenter takes
  // such copies). No assignment: assigning a block over the set's own would
  // rename its members; the dialogs write back through MachineConfig.
  AxisParameters(const AxisParameters&) = default;
  AxisParameters& operator=(const AxisParameters&) = delete;

  const int axis;

#define ZU_AXIS_MEMBER(cls, base, k, def) cls base;
  ZU_AXIS_PARAMETERS(ZU_AXIS_MEMBER)
#undef ZU_AXIS_MEMBER
};

// A saved value its parameter cannot read: what() names the parameter's id
// and name, the stored text and the parser's reason.
class StoredValueError : public std::runtime_error {
 public:
  StoredValueError(int id, const std::string& name, const std::string& value, const std::string& reason);
  int id;
  std::string name;
  std::string value;
};

class MachineParameters {
 public:
  static constexpr int kAxisCount = 6;
  static constexpr int kAxisParameterCount = 0
#define ZU_COUNT_ROW(...) +1
      ZU_AXIS_PARAMETERS(ZU_COUNT_ROW);
  static constexpr int kApplicationParameterCount = 0 ZU_APPLICATION_PARAMETERS(ZU_COUNT_ROW);
  static constexpr int kBoardParameterCount = 0 ZU_BOARD_PARAMETERS(ZU_COUNT_ROW);
#undef ZU_COUNT_ROW
  static constexpr int kParameterCount =
      kApplicationParameterCount + kBoardParameterCount + kAxisCount * kAxisParameterCount;

  // The process-wide set, built on first use (safe when two threads call it
  // first at the same time).
  static MachineParameters& Instance();

  // A set at its defaults. The program uses Instance(); tests and the XML
  // import build sets of their own.
  MachineParameters();
  MachineParameters(const MachineParameters&) = delete;
  MachineParameters& operator=(const MachineParameters&) = delete;

  // The parameter with this id, or null.
  ParameterBase* Find(int id) const;
  // False when no parameter has the id; otherwise its SetValue(data, modified).
  [[nodiscard]] bool SetById(int id, const void* data, bool modified);
  // False when no parameter has the id or its raw form is larger than
  // *capacity (the buffer is then untouched); otherwise copies it into buffer.
  [[nodiscard]] bool GetById(int id, void* buffer, const size_t* capacity) const;
  // Recomputes CurrentPosition and ThcMinimumFeedRate.
  void UpdateDerived();

  // Pin tests over InputsState and OutputsState; pin 0 (not used) and pins
  // beyond the word read as inactive.
  bool IsInputActive(const InputPin& pin) const;
  bool IsOutputActive(const OutputPin& pin) const;
  // Level of input `pin` exclusive-or `polarity`.
  bool InputLevel(int pin, bool polarity) const;

  // All parameters, each listed once, in the order they were built: the
  // application's, the board's, then those of axes 0..5.
  const std::vector<ParameterBase*>& ParameterList() const { return parameterList_; }
  const std::unordered_map<int, ParameterBase*>& ParametersById() const { return parametersById_; }

  // Settings database: LoadFromDb applies every ConfigParameters row of a
  // persistent parameter; SaveToDb writes every persistent, modified
  // parameter in one transaction and throws std::runtime_error when a row
  // cannot be written (the transaction is then rolled back).
  // A row whose text its parameter cannot read throws StoredValueError (the
  // rows before it stay applied).
  void LoadFromDb(CncDb& db);
  void SaveToDb(CncDb& db);
  // The rows SaveToDb writes, written inside the caller's transaction.
  void WriteToDb(CncDb& db);

  // XML file of the persistent parameters. ExportXml throws
  // std::runtime_error when the file cannot be written. ImportXml applies
  // only persistent parameters whose id and name both match; any other
  // element or value throws std::runtime_error and changes nothing.
  void ExportXml(const std::string& path) const;
  void ImportXml(const std::string& path);

  // The configuration copy the dialogs edit.
  void ToConfig(MachineConfig& out) const;
  // Stores every field that differs from its parameter and marks exactly
  // those parameters modified.
  void FromConfig(const MachineConfig& in);

#define ZU_PARAMETER_MEMBER(cls, name, id, scope, persist, def) \
  cls name{#name, id, ZU_PARAMETER_SCOPE_##scope, ZU_PARAMETER_PERSISTENT_##persist, def};
  ZU_APPLICATION_PARAMETERS(ZU_PARAMETER_MEMBER)
  ZU_BOARD_PARAMETERS(ZU_PARAMETER_MEMBER)
#undef ZU_PARAMETER_MEMBER

  std::array<AxisParameters, kAxisCount> Axes{AxisParameters(0), AxisParameters(1),
                                              AxisParameters(2), AxisParameters(3),
                                              AxisParameters(4), AxisParameters(5)};

 private:
  void Register(ParameterBase& parameter);

  std::vector<ParameterBase*> parameterList_;
  std::unordered_map<int, ParameterBase*> parametersById_;
};
