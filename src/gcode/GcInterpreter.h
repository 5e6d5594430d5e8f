#pragma once
// The G-code interpreter: reads a program file line by line, parses each line
// into a GcBlock, executes the block against the modal state and appends the
// resulting nodes (moves, arcs, torch switches, speeds, comments) to a GcDOM.
//
// Everything is computed in single precision, in program units and program
// coordinates; what reaches the document is converted to millimetres (x, y,
// z, arc centres and feeds of an inch or centimetre program) and then cut
// toward zero to 0.001 mm (arc centres to 0.01 mm).
//
// Every step returns an int32 result code named in GcMessages.h: kGcContinue,
// kGcProgramEnd, kGcStop (a "/" line or a probe move), kGcPercentEnd (closing
// "%" line), anything else an error whose text RegisterGcodeMessages holds.
//
// Use: one object per file load. Set lengthUnit, distanceMode and arcCentreMode,
// call LoadFile, and on a result other than 1 read LineNumber. Each object starts
// from the same defaults; nothing is shared between objects.
//
// Thread rule: an object is used by one thread at a time; separate objects may
// load files on separate threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/Geometry.h"
#include "gcode/GcMessages.h"
#include "gcode/GcModes.h"

class GcDOM;

// Longest accepted line: 253 characters plus its line feed.
inline constexpr int kGcLineBufferSize = 256;
// Parameter settings ("#n=value") one line may carry.
inline constexpr int kGcMaxParameterSettings = 16;
// Numbered parameters a program may read and set: 1 to this.
inline constexpr int kGcMaxProgramParameter = 127;
// Tool table slots 0 to 9.
inline constexpr int kGcToolSlots = 10;

// One parsed line. G codes are ten times the code (G38.2 is 382), M codes as
// they are; -1 marks a word the line does not give.
struct GcBlock {
  // Flags of X, Y, Z, A, B, C, I, J, K, R.
  bool xFlag = false, yFlag = false, zFlag = false;
  bool aFlag = false, bFlag = false, cFlag = false;
  bool iFlag = false, jFlag = false, kFlag = false, rFlag = false;
  float x = 0, y = 0, z = 0, a = 0, b = 0, c = 0;  // read only with their flags
  int32_t d = -1;                                  // tool radius index
  float f = -1;
  int32_t g[14];  // G code by modal group 0 to 13
  int32_t h = -1;  // tool length index
  float i = 0, j = 0, k = 0;
  int32_t l = -1;
  int32_t lineNumber = 0;
  int32_t nNumber = 0;
  int32_t motionToApply = -1;
  int32_t mCount = 0;
  int32_t m[10];  // M code by M group 0 to 9
  float p = -1, q = -1;
  float r = 0;  // read only with rFlag
  float s = -1;
  int32_t t = -1;
  bool hasComment = false;
  std::string comment;  // at most 255 characters

  GcBlock();
  // Resets the per-line fields; the line number becomes lineNumber.
  void Reset(int32_t line);
  bool HasAxes() const { return xFlag || yFlag || zFlag || aFlag || bFlag || cFlag; }
  // The words X, Y, Z and the centre words I, J, K by axis index 0 to 2 (as
  // in kGcPlaneAxes).
  bool AxisGiven(int axis) const { return axis == 0 ? xFlag : axis == 1 ? yFlag : zFlag; }
  float AxisWord(int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
  bool CentreGiven(int axis) const { return axis == 0 ? iFlag : axis == 1 ? jFlag : kFlag; }
  float& CentreWord(int axis) { return axis == 0 ? i : axis == 1 ? j : k; }
  float CentreWord(int axis) const { return axis == 0 ? i : axis == 1 ? j : k; }
};

// Reader state of one load: the block being read, the line buffers, the
// remembered canned-cycle values and the parameter-setting queue.
struct GcReaderState {
  GcBlock block;
  // Normalised line; the reader copies eight bytes at a time, so the last
  // copy of a full line may reach seven bytes past its end.
  char text[kGcLineBufferSize + 8] = {};
  int textLength = 0;
  // Where in text the reader met a character no word starts with.
  int badCharacterAt = -1;
  // The line last read ends the file without a line end: a refusal there
  // may come from the file being cut short.
  bool lineUnended = false;

  // Canned-cycle memory: values of the last call, for a later call that omits them.
  float cycleZ = 0;  // bottom as written
  float cycleI = 0, cycleJ = 0, cycleK = 0;
  int32_t cycleL = 0;
  float cycleP = 0;
  float cycleQ = 0;
  float cycleR = 0;  // clearance

  int32_t motionMode = 800;  // G code times ten; -1 none

  int32_t parameterCount = 0;
  int32_t parameterNumbers[kGcMaxParameterSettings] = {};
  float parameterValues[kGcMaxParameterSettings] = {};

  // Programmed (uncompensated) x, y of the last compensated move.
  float programX = kGcUnsetPoint;
  float programY = kGcUnsetPoint;

  GcRetract retractMode = GcRetract::RPlane;
  bool percentDelimited = false;
  bool probePending = false;

  // Marks the compensation program point as unset.
  static constexpr float kGcUnsetPoint = 1e-6f;
  bool ProgramPointSet() const { return programX != kGcUnsetPoint || programY != kGcUnsetPoint; }
  void UnsetProgramPoint() { programX = programY = kGcUnsetPoint; }
};

struct GcToolSlot {
  int32_t id = 0;
  float length = 0;
  float diameter = 0;
};

class GcLineSource;

class GcInterpreter {
 public:
  GcInterpreter();
  ~GcInterpreter();
  GcInterpreter(const GcInterpreter&) = delete;
  GcInterpreter& operator=(const GcInterpreter&) = delete;

  // Reads the whole file at path into document (nodes are appended). Returns 1
  // when the program ended (M2, M30 or the end of the file); otherwise the
  // code that stopped the load, with LineNumber telling where. Nodes of the
  // lines before the stop stay in the document.
  int32_t LoadFile(const std::string& path, GcDOM& document);
  // The same for a program held in memory.
  int32_t LoadText(std::string_view program, GcDOM& document);
  // Line of the last block parsed (1 is the first line of the program, or the
  // line after the opening "%").
  int32_t LineNumber() const { return state_.block.lineNumber; }
  // What a loader that accepts only the program end (1) reports for another
  // result: the stops 2 and 3, whose texts read "Ok", become the refusal that
  // names them (GcMessages.h), with the line of the "/" line, of the probe
  // move or of the closing "%"; an error code stays as it is, at LineNumber.
  // A bad character is named in detail, with the word it stands in. A
  // refusal of a last line without a line end becomes "the file may be cut
  // short", with the fault found there in detail.
  struct Refusal {
    int32_t code;
    int32_t line;
    std::string detail;
  };
  Refusal RefusalOf(int32_t result) const;

  // Entry points for a program fed line by line into a document.
  void SetDocument(GcDOM* document) { document_ = document; }
  // The constructor's resets once more; the parameter table is kept.
  void Init();
  // Reads text as one line and, when that gives 0, applies its parameter
  // settings and executes it. Without a document set, returns 83.
  int32_t ExecuteLine(std::string_view text);
  // The same after SyncToolSlots; without text, executes the block held.
  int32_t ExecuteLineWithParameters(const std::string_view* text);
  int32_t SyncTools() { return SyncToolSlots(); }
  void ClearLine() { ClearLineBuffers(); }
  int32_t SetParameter(int32_t number, float value);
  int32_t GetParameter(int32_t number, float& value);
  int32_t SyncToolSlots();

  // The probe position: machine position less the program origin, in program units.
  Position CurrentPosition() const;
  GcToolSlot ToolSlot(int index) const;

  // Start-up settings written by the loader, and the modal state.
  int32_t lineCounter = 0;
  Position currentPosition;
  Position axisOffsets;    // G92
  Position originOffsets;  // active coordinate system
  int32_t coordinateSystem = 1;  // 1 (G54) to 9 (G59.3)
  GcLengthUnits lengthUnit = GcMillimetre;
  GcPathControl pathControlMode = GcPathControl::Continuous;
  GcDistanceMode distanceMode = GcDistanceMode::Absolute;
  GcDistanceMode arcCentreMode = GcDistanceMode::Incremental;
  GcPlane plane = GcPlane::XY;
  GcFeedMode feedMode = GcFeedMode::UnitsPerMinute;
  float feedRate = 0;  // program units per minute
  int32_t currentToolSlot = 0;
  float compensationRadius = 0;
  GcCompensation compensationSide = GcCompensation::Off;
  int32_t selectedToolSlot = 0;
  float toolLengthOffset = 0;
  int32_t toolCount = kGcToolSlots;
  GcToolSlot tools[kGcToolSlots];
  bool feedOverride = true, flood = false, mist = false, speedOverride = true;
  float spindleSpeed = 0;
  SpindleState spindleState = SpindleOff;
  Position programOrigin;
  Position machinePosition;  // nothing moves it
  // Set from another thread to stop a long load: looked at every
  // kCancelCheckLines lines, a load found cancelled ends with kGcStop. Null:
  // the load runs to its end.
  const std::atomic<bool>* cancel = nullptr;
  static constexpr int32_t kCancelCheckLines = 4096;

  const GcReaderState& ReaderState() const { return state_; }
  const std::map<int32_t, float>& Parameters() const { return parameters_; }

 private:
  friend class GcInterpreterTestAccess;

  int32_t Load(GcLineSource& source, GcDOM& document);

  // Line reader.
  int32_t ReadNextLine(const std::string_view* text);
  int32_t NormalizeLine(const char* raw, int length);
  void ClearLineBuffers();

  // Parameters.
  void StoreParameter(int32_t number, float value);
  float FetchParameter(int32_t number);
  Position ReadParameterPosition(int32_t first);
  void StoreParameterPosition(int32_t first, const Position& p);

  // Block parser and expressions.
  int32_t ParseBlock();
  int32_t ReadWord(int& pos);
  // The bad character the reader met and the word it stands in.
  // The character at badCharacterAt and the word it stands in ("'o' in Go");
  // the word alone without characterToo.
  std::string BadCharacterText(bool characterToo) const;
  int32_t ReadRealWord(int& pos, float& value, bool& flag, int32_t duplicate);
  // F, S, P and Q (-1 while unset): a negative value, and with zeroRefused
  // also zero, is refused with the code negative.
  int32_t ReadUnsignedRealWord(int& pos, float& value, int32_t duplicate, int32_t negative, bool zeroRefused);
  // D, H, L and T (-1 while unset): tooBig, unless kGcContinue, refuses an
  // index past the tool table.
  int32_t ReadIndexWord(int& pos, int32_t& value, int32_t duplicate, int32_t negative, int32_t tooBig);
  int32_t ReadG(int& pos);
  int32_t ReadM(int& pos);
  int32_t ReadComment(int& pos);
  int32_t ReadParameterSetting(int& pos);
  int32_t SettleMotion();
  int32_t CheckGroupZero();
  int32_t CheckWordUse();
  int32_t ReadValue(int& pos, float& value);
  int32_t ReadNumber(int& pos, float& value);
  int32_t ReadWholeNumber(int& pos, int32_t& value, double limit);
  int32_t ReadBracketExpression(int& pos, float& value);
  int32_t ReadOperatorName(int& pos, int& op);
  int32_t ReadFunction(int& pos, float& value);

  // Block execution.
  int32_t RunBlock();
  int32_t ApplyGCodes();
  int32_t ApplyStopCode();
  int32_t EnableCutterCompensation(GcCompensation side);
  int32_t SelectCoordinateSystem(int32_t code);
  int32_t SetCoordinateSystemOffsets();
  int32_t ApplyG92Offsets(int32_t code);
  int32_t MoveHome(int32_t code);
  void ChangeOriginOffsets(const Position& offsets);

  // Motion.
  int32_t ApplyMotion(int32_t code);
  Position ComputeEndPoint() const;
  int32_t MoveStraight(int32_t code);
  int32_t MoveStraightFirstCompensated(int32_t code, const Position& end);
  int32_t MoveStraightCompensated(int32_t code, const Position& end);
  int32_t MoveProbe();
  int32_t MoveArc(int32_t code);
  int32_t MoveArcUncompensated(int32_t code, float first, float second, float third,
                               float firstEnd, float secondEnd, float thirdEnd, float a,
                               float b, float c, float firstCentre, float secondCentre);
  int32_t MoveArcFirstCompensated(int32_t code, const Position& end);
  int32_t MoveArcCompensated(int32_t code, const Position& end);
  int32_t ArcCentreFromRadius(int32_t code, float firstStart, float secondStart, float firstEnd,
                              float secondEnd, float radius, float& firstCentre,
                              float& secondCentre) const;
  int32_t ArcCentreFromRadiusCompensated(int32_t code, float endX, float endY, float radius,
                                         float& centreX, float& centreY) const;
  float ArcTolerance() const;
  float InverseTimeFeed(float length) const;
  static float StraightPathLength(const Position& start, const Position& end);
  static float ArcPathLength(float firstStart, float secondStart, float thirdStart,
                             float firstCentre, float secondCentre, int turn, float firstEnd,
                             float secondEnd, float thirdEnd);

  // Canned cycles.
  int32_t RunCannedCycle(int32_t code);
  int32_t CycleMove(bool rapid, float first, float second, float third);
  int32_t CycleSpindle(SpindleState state);

  // Canonical back end: the only place that appends nodes.
  int32_t EmitComment(std::string_view text);
  int32_t EmitRapidMove(const Position& end);
  int32_t EmitFeedMove(const Position& end, float feed);
  int32_t EmitArc(const Position& end, const Vector3& centre, const Vector3& normal);
  int32_t EmitPlaneArc(float firstEnd, float secondEnd, float firstCentre, float secondCentre,
                       int turn, float thirdEnd, float a, float b, float c);
  int32_t EmitSpindle(SpindleState state, int32_t line);
  int32_t EmitSpindleSpeed(float speed);
  float UnitDivisor() const;  // millimetres per program unit
  Position ToMillimetres(const Position& p) const;

  GcDOM* document_ = nullptr;
  GcLineSource* source_ = nullptr;
  GcReaderState state_;
  std::map<int32_t, float> parameters_;
};
