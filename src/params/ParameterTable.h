/*
 * Lists the machine's parameters as macros that take another macro X and call it once per row, so
 * nothing is declared until some code passes its own X, and each pass can turn the same rows into
 * something else. The application and board lists share one six-column row, while the axis list
 * has four columns and the former-id list two, so each shape needs its own X. Ids must stay unique
 * across the lists: axis ids run from 101 to 628, between the board's 1 to 99 and 2000 to 2013,
 * and an axis k of 101 would make axis 0 collide with axis 1 at 201. The header includes nothing,
 * so the expanding code must already see the parameter classes, Point and Position.
 */
#pragma once
// The machine parameters as data: one row per parameter. The parameter set's
// members, its id lookup and list, the configuration copy and its transfer
// functions are all generated from these rows, so a parameter is added,
// renamed or renumbered here and nowhere else.
//
// Ids are stored in settings databases and exchanged with the controller
// board: never change an existing id.
//
// Row: X(class, name, id, scope, persistent, default)
//   scope      a ParameterScope: 0 or 1 controller-board parameter (0 the
//              board link's own state), 2 application parameter
//   persistent YES: saved to the database (and, for scope 0 and 1, uploaded
//              to the board and a field of MachineConfig); NO: state
//   default    a value of the class's value type; {} is zero, an empty text,
//              or a pin that is not used (pin 0, negative polarity)

// Application block: run state (ids 1000 to 1007) and the operator's and
// machine builder's settings (ids 10000 and up). Never sent to the board.
// HoleOptimizerEnabled and ProgramJogBackwards once shared the ids 10034 and
// 10035 with HoleOptimizerMaxHoleSize and HoleOptimizerSpeed, so their values
// were never loaded back; stored rows 10034 and 10035 have always been read
// into the latter two, which therefore keep those ids.
#define ZU_APPLICATION_PARAMETERS(X)                                                \
  X(ParameterMotionStates,       MotionState,              1000, 2, NO,  0)         \
  X(ParameterString,             DeviceName,               1001, 2, YES, "")        \
  X(ParameterPosition,           EmergencyStopPosition,    1002, 2, NO,  {})        \
  X(ParameterBool,               TouchOptimizeEnable,      1003, 2, YES, false)     \
  X(ParameterPosition,           CurrentPosition,          1005, 2, NO,  {})        \
  X(ParameterFloat,              ThcFeedMinPercent,        1006, 2, YES, 80)        \
  X(ParameterFloat,              Free1007,                 1007, 2, YES, 0)         \
  X(ParameterPoint,              TableSize,                10000, 2, YES, (Point{1000, 2000})) \
  X(ParameterBool,               GCodeFeedOverrideEnabled, 10001, 2, YES, false)    \
  X(ParameterUInt,               FeedRateOverride,         10002, 2, YES, 50)       \
  X(ParameterStopPositionStates, StopPositionState,        10004, 2, YES, 0)        \
  X(ParameterPosition,           StopPosition,             10005, 2, YES, {})       \
  X(ParameterString,             ProgramFileName,          10006, 2, NO,  "")       \
  X(ParameterUInt,               CuttingMode,              10007, 2, YES, 0)        \
  X(ParameterFloat,              CuttingFeedRate,          10008, 2, YES, 2000)     \
  X(ParameterFloat,              Kerf,                     10009, 2, YES, 0)        \
  X(ParameterBool,               LaserEnabled,             10010, 2, YES, false)    \
  X(ParameterPoint,              LaserOffset,              10011, 2, YES, {})       \
  X(ParameterOutputPin,          LaserOutput,              10012, 2, YES, {})       \
  X(ParameterOutputPin,          GreenIndicatorOutput,     10013, 2, YES, {})       \
  X(ParameterOutputPin,          YellowIndicatorOutput,    10014, 2, YES, {})       \
  X(ParameterOutputPin,          RedIndicatorOutput,       10015, 2, YES, {})       \
  X(ParameterInputPin,           CycleStartInput,          10016, 2, YES, {})       \
  X(ParameterInputPin,           CycleStopInput,           10017, 2, YES, {})       \
  X(ParameterInputPin,           StartIHSInput,            10018, 2, YES, {})       \
  X(ParameterInputPin,           ZeroAxisInput,            10019, 2, YES, {})       \
  X(ParameterInputPin,           HomeInput,                10020, 2, YES, {})       \
  X(ParameterString,             HomeAxisOrder,            10021, 2, YES, "")       \
  X(ParameterUInt,               HomeMultipleTimeout,      10022, 2, YES, 30)       \
  X(ParameterPosition,           DistanceOrigin,           10023, 2, YES, {})       \
  X(ParameterPosition,           Distance,                 10024, 2, YES, {})       \
  X(ParameterString,             ProfileName,              10025, 2, YES, "")       \
  X(ParameterUInt,               Free10,                   10026, 2, YES, 0)        \
  X(ParameterBool,               OxyCutModeAutomatic,      10027, 2, YES, true)     \
  X(ParameterInputPin,           ServoOnInput,             10028, 2, YES, {})       \
  X(ParameterInputPin,           OEMInput1,                10029, 2, YES, {})       \
  X(ParameterInputPin,           OEMInput2,                10030, 2, YES, {})       \
  X(ParameterFloat,              JogSpeedPercent,          10031, 2, YES, 50)       \
  X(ParameterInputPin,           ProgramJogForward,        10032, 2, YES, {})       \
  X(ParameterFloat,              NearestPointThreshold,    10033, 2, YES, 20)       \
  X(ParameterBool,               HoleOptimizerEnabled,     10062, 2, YES, true)     \
  X(ParameterInputPin,           ProgramJogBackwards,      10063, 2, YES, {})       \
  X(ParameterFloat,              HoleOptimizerMaxHoleSize, 10034, 2, YES, 20)       \
  X(ParameterFloat,              HoleOptimizerSpeed,       10035, 2, YES, 60)       \
  X(ParameterBool,               KerfEnable,               10036, 2, YES, false)    \
  X(ParameterBool,               LoadDisablesKerf,         10037, 2, YES, true)     \
  X(ParameterString,             StorageDeviceList,        10038, 2, YES, "")       \
  X(ParameterString,             DROAxisList,              10039, 2, YES, "")       \
  X(ParameterFloat,              PlateTopZ,                10049, 2, YES, 0)        \
  X(ParameterFloat,              OxyCutPreHeatHeight,      10050, 2, YES, 5)        \
  X(ParameterFloat,              OxyCutPierceHeight,       10051, 2, YES, 10)       \
  X(ParameterFloat,              OxyCutCuttingHeight,      10052, 2, YES, 8)        \
  X(ParameterFloat,              OxyCutPreHeatTime,        10053, 2, YES, 10)       \
  X(ParameterFloat,              OxyCutPierceTime,         10054, 2, YES, 10)       \
  X(ParameterBool,               TouchScreen,              10055, 2, YES, false)    \
  X(ParameterString,             SoftwareName,             10056, 2, YES, "Zu")     \
  X(ParameterPosition,           SoftwareNameColor,        10057, 2, YES, (Position{0, 122, 225, 1, 0, 0})) \
  X(ParameterUInt,               RirovoSourceId,           10058, 2, YES, 1)        \
  X(ParameterUInt,               RirovoTorchId,            10059, 2, YES, 1)        \
  X(ParameterFloat,              Encoder0Scale,            10060, 2, YES, 1)        \
  X(ParameterFloat,              Encoder1Scale,            10061, 2, YES, 1)

// Board block: the parameters shared with the controller board. Status values
// the board reports every poll are marked "status"; they are stored with the
// modified flag false. ThcMinimumFeedRate and the inputs of CurrentPosition
// take part in the derived values of MachineParameters::UpdateDerived.
#define ZU_BOARD_PARAMETERS(X)                                                      \
  X(ParameterMachineModes,  MachineMode,             1,  1, YES, 0)                 \
  X(ParameterUInt,          CurrentLineNumber,       2,  1, NO,  0)     /* status */ \
  X(ParameterPosition,      MachineCoordinate,       3,  1, NO,  {})    /* status */ \
  X(ParameterPositionI,     PulserPosition,          4,  1, NO,  {})    /* status */ \
  X(ParameterUInt64,        InputsState,             5,  1, NO,  0)     /* status */ \
  X(ParameterUInt,          OutputsState,            6,  1, YES, 0)     /* status */ \
  X(ParameterBool,          SimulationMode,          7,  1, YES, false)             \
  X(ParameterFloat,         ThcMinimumFeedRate,      8,  1, YES, 1500)              \
  X(ParameterFloat,         ThcMaxError,             9,  1, YES, 4)                 \
  X(ParameterFloat,         CurrentVoltage,          10, 1, NO,  0)     /* status */ \
  X(ParameterFloat,         ZBaseOffset,             11, 1, NO,  0)     /* status */ \
  X(ParameterUInt,          StepPulseDurationNS,     12, 1, YES, 2000)              \
  X(ParameterPosition,      ProgramOffset,           13, 1, YES, {})                \
  X(ParameterFloat,         SafeZ,                   14, 1, YES, 60)                \
  X(ParameterUInt,          Version,                 15, 1, NO,  0)     /* status */ \
  X(ParameterFloat,         TraverseMaxFeedRate,     16, 1, YES, 5000)              \
  X(ParameterFloat,         SpindleMaxRPM,           17, 1, YES, 60)                \
  X(ParameterFloat,         VoutAdjustMultiplier,    18, 1, YES, 1)                 \
  X(ParameterBool,          SoftLimitsOn,            19, 1, YES, false)             \
  X(ParameterBool,          IsConfigured,            20, 1, YES, false)             \
  X(ParameterBool,          CvModeOn,                21, 1, YES, true)              \
  X(ParameterFloat,         CvError,                 22, 1, YES, 0.5)               \
  X(ParameterFloat,         CvMaxAngle,              23, 1, YES, 1)                 \
  X(ParameterFloat,         SetPointVoltage,         24, 1, YES, 160)               \
  X(ParameterFloat,         ActivationDistance,      25, 1, YES, 10)                \
  X(ParameterFloat,         Free26,                  26, 1, YES, 0)                 \
  X(ParameterBool,          ThcEnabled,              27, 1, YES, true)              \
  X(ParameterThcMovements,  ThcMovement,             28, 1, YES, 0)     /* status */ \
  X(ParameterInputPin,      ThcUpInput,              29, 1, YES, {})                \
  X(ParameterInputPin,      ThcDownInput,            30, 1, YES, {})                \
  X(ParameterOutputPin,     TorchSpindleOutput,      31, 1, YES, {})                \
  X(ParameterFloat,         ThcSpeedPercent,         32, 1, YES, 100)               \
  X(ParameterUInt,          PulseType,               33, 1, YES, 1)                 \
  X(ParameterFloat,         ThcMinOffset,            34, 1, YES, -1000)             \
  X(ParameterFloat,         ThcMaxOffset,            35, 1, YES, 1000)              \
  X(ParameterOutputPin,     ChargePumpOutput,        36, 1, YES, {})                \
  X(ParameterOutputPin,     OxyIgniterOutput,        37, 1, YES, {})                \
  X(ParameterOutputPin,     OxyPreheatOutput,        38, 1, YES, {})                \
  X(ParameterOutputPin,     OxyPurgeOutput,          39, 1, YES, {})                \
  X(ParameterOutputPin,     OxyPierceOutput,         40, 1, YES, {})                \
  X(ParameterOutputPin,     OxyCuttingOutput,        41, 1, YES, {})                \
  X(ParameterOutputPin,     VentOutput,              42, 1, YES, {})                \
  X(ParameterOxyCutStates,  OxyCutState,             43, 1, NO,  0)     /* status */ \
  X(ParameterOutputPin,     Free44,                  44, 1, YES, {})                \
  X(ParameterOutputPin,     ServoEnableOutput,       45, 1, YES, {})                \
  X(ParameterFloat,         PierceTime,              46, 1, YES, 1)                 \
  X(ParameterFloat,         AproximationHeight,      47, 1, YES, 30)                \
  X(ParameterFloat,         PierceHeight,            48, 1, YES, 3)                 \
  X(ParameterFloat,         CuttingHeight,           49, 1, YES, 1.5)               \
  X(ParameterBool,          ServoOn,                 50, 1, YES, false) /* status */ \
  X(ParameterFloat,         TouchFeedRate,           51, 1, YES, 500)               \
  X(ParameterFloat,         TouchMaximumDistance,    52, 1, YES, 0)                 \
  X(ParameterBool,          TouchSensorEnabled,      53, 1, YES, true)              \
  X(ParameterUInt,          HomingDoneCount,         54, 1, NO,  0)     /* status */ \
  X(ParameterInputPin,      EStopInput,              55, 1, YES, {})                \
  X(ParameterInputPin,      ArcOnInput,              56, 1, YES, {})                \
  X(ParameterInputPin,      ProbeInput,              57, 1, YES, {})                \
  X(ParameterFloat,         LastZBaseOffset,         58, 1, NO,  0)                 \
  X(ParameterUInt,          RirovoStartCount,        59, 1, YES, 0)     /* status */ \
  X(ParameterUInt,          TotalDistance,           60, 1, YES, 0)     /* status */ \
  X(ParameterBool,          ArcOnState,              61, 1, NO,  false) /* status */ \
  X(ParameterFloat,         Free62,                  62, 1, YES, 0.5)               \
  X(ParameterBool,          OxyAutoTurnOffValves,    63, 1, YES, true)              \
  X(ParameterInputPin,      CollisionInput,          64, 1, YES, {})                \
  X(ParameterPosition,      ProbedPosition,          65, 1, NO,  {})    /* status */ \
  X(ParameterFloat,         CurrentFeedRate,         66, 1, NO,  0)     /* status */ \
  X(ParameterFloat,         CurrentThcOffset,        67, 1, NO,  0)     /* status */ \
  X(ParameterBool,          IsConnected,             68, 0, NO,  false) /* status */ \
  X(ParameterBool,          IsIdle,                  69, 1, NO,  false) /* status */ \
  X(ParameterFloat,         Dac,                     70, 1, NO,  0)                 \
  X(ParameterFloat,         ArcOkTimeout,            71, 1, YES, 1)                 \
  X(ParameterStopFaults,    StopFault,               72, 1, NO,  0)     /* status */ \
  X(ParameterUInt,          StopFaultSubCode,        73, 1, NO,  0)     /* status */ \
  X(ParameterUInt,          StepDirDelayNS,          74, 1, YES, 500)               \
  X(ParameterUInt,          SpindleRPM,              75, 1, YES, 0)                 \
  X(ParameterInputPin,      StartInput,              76, 1, YES, {})                \
  X(ParameterInputPin,      StopInput,               77, 1, YES, {})                \
  X(ParameterFloat,         AdcOffset,               78, 1, YES, 0.33)              \
  X(ParameterFloat,         AdcScale,                79, 1, YES, 1.3)               \
  X(ParameterUInt,          CurrentSpindleRPM,       80, 1, YES, 0)     /* status */ \
  X(ParameterUInt,          HomeMultipleDoneCount,   81, 1, NO,  0)     /* status */ \
  X(ParameterUInt,          SpindleMinRPM,           82, 1, YES, 100)               \
  X(ParameterUInt,          Debounce1DurationUS,     83, 1, YES, 1)                 \
  X(ParameterUInt,          Debounce2DurationUS,     84, 1, YES, 1)                 \
  X(ParameterUInt,          Debounce3DurationUS,     85, 1, YES, 1)                 \
  X(ParameterUInt,          Debounce4DurationUS,     86, 1, YES, 1)                 \
  X(ParameterBool,          Free87,                  87, 1, NO,  false)             \
  X(ParameterInputPin,      IndexInput,              88, 1, YES, {})                \
  X(ParameterUInt,          CornerVelocityMode,      89, 1, YES, 0)                 \
  X(ParameterOutputPin,     MotionOutput,            90, 1, YES, {})                \
  X(ParameterUInt,          LineBreakDetectionDelay, 91, 1, YES, 1)                 \
  X(ParameterFloat,         VoltageMultiplier,       92, 1, YES, 100)               \
  X(ParameterFloat,         ThcKerfDetectionVoltage, 93, 1, YES, 30)                \
  X(ParameterFloat,         ThcKerfFreezeDistance,   94, 1, YES, 5)                 \
  X(ParameterUInt,          ThcState,                95, 1, NO,  0)     /* status */ \
  X(ParameterFloat,         ThcVelocity,             96, 1, NO,  0)     /* status */ \
  X(ParameterFloat,         ThcW1,                   97, 1, YES, 0.5)               \
  X(ParameterFloat,         ThcW2,                   98, 1, YES, 50)                \
  X(ParameterFloat,         ThcW3,                   99, 1, YES, 1)                 \
  X(ParameterUInt,          MotionQueueSize,         2000, 1, NO,  0)   /* status */ \
  X(ParameterUInt,          MoveBufferSize,          2001, 1, NO,  0)   /* status */ \
  X(ParameterUInt,          SegQueueSize,            2002, 1, NO,  0)   /* status */ \
  X(ParameterInputPin,      Encoder0InputA,          2003, 1, YES, {})              \
  X(ParameterInputPin,      Encoder0InputB,          2004, 1, YES, {})              \
  X(ParameterInputPin,      Encoder1InputA,          2005, 1, YES, {})              \
  X(ParameterInputPin,      Encoder1InputB,          2006, 1, YES, {})              \
  X(ParameterUInt,          Encoder0,                2007, 1, YES, 0)   /* status */ \
  X(ParameterUInt,          Encoder1,                2008, 1, YES, 0)   /* status */ \
  X(ParameterFloat,         ArcDetectOffDistance,    2009, 1, YES, 5)               \
  X(ParameterFloat,         TorchOffDistance,        2010, 1, YES, 0)               \
  X(ParameterOutputPin,     FaultIndicatorOutput,    2011, 1, YES, {})              \
  X(ParameterOutputPin,     IdleIndicatorOutput,     2012, 1, YES, {})              \
  X(ParameterOutputPin,     BusyIndicatorOutput,     2013, 1, YES, {})

// Axis block: the same 28 parameters for each of the six axes X Y Z A B C.
// Parameter k of axis a is named base name + a ("Velocity2") and has the id
// (a + 1) * 100 + k; all have scope 1 and are persistent.
// Row: X(class, base name, k, default)
#define ZU_AXIS_PARAMETERS(X)                         \
  X(ParameterBool,      Enabled,           1,  false) \
  X(ParameterUInt,      AxisType,          2,  0)     \
  X(ParameterBool,      DirectionPolarity, 3,  false) \
  X(ParameterUInt,      MasterAxis,        4,  0)     \
  X(ParameterFloat,     Velocity,          5,  60)    \
  X(ParameterFloat,     Acceleration,      6,  300)   \
  X(ParameterFloat,     Jerk,              7,  100)   \
  X(ParameterFloat,     Units,             8,  1000)  \
  X(ParameterFloat,     SoftMin,           9,  0)     \
  X(ParameterFloat,     SoftMax,           10, 0)     \
  X(ParameterFloat,     SoftMinMachine,    11, 0)     \
  X(ParameterFloat,     SoftMaxMachine,    12, 0)     \
  X(ParameterBool,      HomeNegative,      13, true)  \
  X(ParameterFloat,     HomeOffset,        14, 0)     \
  X(ParameterFloat,     HomeSpeedPercent,  15, 10)    \
  X(ParameterFloat,     SlowMargin,        16, 0)     \
  X(ParameterInputPin,  HomeInput,         17, {})    \
  X(ParameterInputPin,  LimitMinusInput,   18, {})    \
  X(ParameterInputPin,  LimitPlusInput,    19, {})    \
  X(ParameterInputPin,  JogMinusInput,     20, {})    \
  X(ParameterInputPin,  JogPlusInput,      21, {})    \
  X(ParameterBool,      StepPolarity,      22, true)  \
  X(ParameterInputPin,  ServoError,        23, {})    \
  X(ParameterOutputPin, ServoEnable,       24, {})    \
  X(ParameterInputPin,  Free,              25, {})    \
  X(ParameterFloat,     JogSpeedPercent,   26, 50)    \
  X(ParameterBool,      HomeMoveOffSwitch, 27, true)  \
  X(ParameterUInt,      OutputPort,        28, 0)

// Ids parameters had before they were renumbered. Files exported then name
// these parameters with their former id; the XML import accepts the pair.
// Row: X(name, former id)
#define ZU_FORMER_PARAMETER_IDS(X)    \
  X(HoleOptimizerEnabled, 10034)      \
  X(ProgramJogBackwards, 10035)

// Helpers for expanding the scope and persistent columns.
#define ZU_PARAMETER_SCOPE_0 BoardStatusScope
// A bare 1 from a row does not convert implicitly to ParameterScope, which the ParameterBase
// constructor takes, so the digit is mapped to the enumerator instead. Pasting the column onto
// ZU_PARAMETER_SCOPE_ does this: the MachineMode row has scope 1, giving ZU_PARAMETER_SCOPE_1 and
// then BoardScope, whose value is again 1. Pasting works on the spelling, so a row must hold the
// plain digit, not (1) or a named constant. A digit without a macro here, such as 3, leaves an
// unknown identifier and stops the build. Axis rows have no scope column, so code expanding them
// has to supply BoardScope itself.
#define ZU_PARAMETER_SCOPE_1 BoardScope
// The three digits must stay in step with the values of ParameterScope, because nothing here
// checks that they agree. If the enumerators were renumbered, these macros would still compile and
// follow the names, while the digits in the rows would no longer equal the stored enum values.
#define ZU_PARAMETER_SCOPE_2 ApplicationScope
// Persistent is what IsPersistent() tests, so this column decides whether LoadFromDb, WriteToDb
// and ExportXml handle a row or pass over it. Turning a YES into NO has a wider effect than
// dropping the value from later saves: a database row already stored under that id is skipped on
// load, and an XML file that still lists the parameter is refused as a whole, since ImportXml
// throws for a parameter that is not persistent before it applies a single value. Turning NO into
// YES makes the value part of saves and exports from then on.
#define ZU_PARAMETER_PERSISTENT_YES Persistent
// A Transient parameter can still have its modified flag raised by Set, but WriteToDb tests
// persistence as well as the flag and so never writes it; a newly built set starts it from the
// default column. NO is separate from the "status" mark in the board rows: OutputsState, id 6, is
// a status value and yet YES, so ExportXml includes it regardless of its flag, while WriteToDb
// writes it only if the flag is set at that moment.
#define ZU_PARAMETER_PERSISTENT_NO Transient
// A macro body cannot contain an #if, so a row is filtered by pasting its persistent column onto
// ZU_PARAMETER_IF_ and passing the wanted code as the argument: a YES row gives the code back
// unchanged. The macro is variadic because the preprocessor splits arguments at commas that are
// not inside parentheses, and braces or template angle brackets do not protect them. For example,
// passing int a, b; arrives as two arguments, and __VA_ARGS__ puts them back together with the
// comma; a macro with one named parameter would reject it. For the same reason the Point and
// Position defaults in the rows are wrapped in parentheses.
#define ZU_PARAMETER_IF_YES(...) __VA_ARGS__
// The counterpart for NO rows swallows its arguments and expands to nothing, so CurrentLineNumber,
// for instance, leaves no trace in an expansion filtered this way. Separators therefore belong
// inside the parentheses together with the code they end: a comma written after the call would
// remain for every NO row and break an initialiser or argument list. It has to accept the same
// arguments as the YES form, commas included, because the expanding code writes one call and the
// row's column picks which of the two macros receives it.
#define ZU_PARAMETER_IF_NO(...)
