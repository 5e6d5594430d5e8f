#pragma once
// The application's error codes: the failure value the presenter hands to the
// view. Each code's name is also the translation key of its text.

#include <cstdint>
#include <string>

// Values are fixed (43 stands between the limit and the axis servo faults,
// 44 comes after 42).
enum ErrorCode : int32_t {
    ecNoError = 0,
    ecUnableToConnect = 1,
    ecReportError = 2,
    ecNoPatternSelected = 3,
    ecErrorLoadPattern = 4,
    ecControllerError = 5,
    ecEStopFault = 6,
    ecCollisionFault = 7,
    ecArcLostFault = 8,
    ecCommFault = 9,
    ecTouchFault = 10,
    ecLimitXFault = 11,
    ecLimitYFault = 12,
    ecLimitZFault = 13,
    ecLimitAFault = 14,
    ecLimitBFault = 15,
    ecLimitCFault = 16,
    ecServoFault = 43,
    ecServoXFault = 17,
    ecServoYFault = 18,
    ecServoZFault = 19,
    ecServoAFault = 20,
    ecServoBFault = 21,
    ecServoCFault = 22,
    ecHoldFault1 = 23,
    ecHoldFault2 = 24,
    ecHomeError = 25,
    ecLoadProgram = 26,  // its texts are printf formats: %s the error text, %d the line
    ecSaveFile = 27,
    ecServoNotCommandedOn = 28,
    ecWizardGenerateError = 29,
    ecNotReferenced = 30,
    ecDstInvalido = 31,
    ecSoftLimitXFault = 32,
    ecSoftLimitYFault = 33,
    ecSoftLimitZFault = 34,
    ecSoftLimitAFault = 35,
    ecSoftLimitBFault = 36,
    ecSoftLimitCFault = 37,
    ecInvalidDXF = 38,
    ecWorkSaved = 39,
    ecWorkNotRestored = 40,
    ecNoWorkToRestore = 41,
    ecWorkSaveError = 42,
    ecWorkRestored = 44,
};

inline constexpr int kErrorCodeCount = 45;

// The name of a code ("No Error" for 0, "ecUnableToConnect" for 1, ...); an
// empty text for a value that is not an ErrorCode.
const char* ErrorCodeName(ErrorCode code);


// The code's text in the current language: its name translated. 0 gives
// "No Error" (not a translation key, so it comes back unchanged); a value that
// is not an ErrorCode gives an empty text.
std::string GetErrorCodeText(ErrorCode code);
