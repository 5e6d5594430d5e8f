/*
 * Turns an error code into its name and, through Translate, into text for the operator. Both
 * functions rest on one constant table, which is checked during compilation, so a lookup needs no
 * setup and changes no state here. A new code needs its enumerator, a row in the table and a
 * higher kErrorCodeCount together.
 */
#include "core/ErrorCode.h"

#include <iterator>

#include "core/Translation.h"

namespace {

struct ErrorCodeNameRow {
    ErrorCode code;
    const char* name;
};

// In the order the codes were introduced.
constexpr ErrorCodeNameRow kErrorCodeNames[] = {
    {ecNoError, "No Error"},
    {ecUnableToConnect, "ecUnableToConnect"},
    {ecReportError, "ecReportError"},
    {ecNoPatternSelected, "ecNoPatternSelected"},
    {ecErrorLoadPattern, "ecErrorLoadPattern"},
    {ecControllerError, "ecControllerError"},
    {ecEStopFault, "ecEStopFault"},
    {ecCollisionFault, "ecCollisionFault"},
    {ecArcLostFault, "ecArcLostFault"},
    {ecCommFault, "ecCommFault"},
    {ecTouchFault, "ecTouchFault"},
    {ecLimitXFault, "ecLimitXFault"},
    {ecLimitYFault, "ecLimitYFault"},
    {ecLimitZFault, "ecLimitZFault"},
    {ecLimitAFault, "ecLimitAFault"},
    {ecLimitBFault, "ecLimitBFault"},
    {ecLimitCFault, "ecLimitCFault"},
    {ecServoFault, "ecServoFault"},
    {ecServoXFault, "ecServoXFault"},
    {ecServoYFault, "ecServoYFault"},
    {ecServoZFault, "ecServoZFault"},
    {ecServoAFault, "ecServoAFault"},
    {ecServoBFault, "ecServoBFault"},
    {ecServoCFault, "ecServoCFault"},
    {ecHoldFault1, "ecHoldFault1"},
    {ecHoldFault2, "ecHoldFault2"},
    {ecHomeError, "ecHomeError"},
    {ecLoadProgram, "ecLoadProgram"},
    {ecSaveFile, "ecSaveFile"},
    {ecServoNotCommandedOn, "ecServoNotCommandedOn"},
    {ecWizardGenerateError, "ecWizardGenerateError"},
    {ecNotReferenced, "ecNotReferenced"},
    {ecDstInvalido, "ecDstInvalido"},
    {ecSoftLimitXFault, "ecSoftLimitXFault"},
    {ecSoftLimitYFault, "ecSoftLimitYFault"},
    {ecSoftLimitZFault, "ecSoftLimitZFault"},
    {ecSoftLimitAFault, "ecSoftLimitAFault"},
    {ecSoftLimitBFault, "ecSoftLimitBFault"},
    {ecSoftLimitCFault, "ecSoftLimitCFault"},
    {ecInvalidDXF, "ecInvalidDXF"},
    {ecWorkSaved, "ecWorkSaved"},
    {ecWorkNotRestored, "ecWorkNotRestored"},
    {ecNoWorkToRestore, "ecNoWorkToRestore"},
    {ecWorkSaveError, "ecWorkSaveError"},
    {ecWorkRestored, "ecWorkRestored"},
};
// Catches a row added or dropped without a matching change of kErrorCodeCount. With the check
// below it also rules out stray rows: 45 rows that cover 0 to 44 once each leave none for another
// value.
static_assert(std::size(kErrorCodeNames) == kErrorCodeCount);

// Every value 0 .. kErrorCodeCount - 1 has exactly one row.
constexpr bool EveryCodeNamedOnce() {
    for (int value = 0; value < kErrorCodeCount; ++value) {
        int rows = 0;
        for (const ErrorCodeNameRow& row : kErrorCodeNames) {
            // Counting instead of stopping at the first match exposes duplicates: a code listed
            // twice gives 2, a forgotten one 0, and both fail the test for 1.
            rows += row.code == value ? 1 : 0;
        }
        if (rows != 1) {
            return false;
        }
    }
    return true;
}
static_assert(EveryCodeNamedOnce());

}  // namespace

const char* ErrorCodeName(ErrorCode code) {
    // Searched by code, since row order differs from the values: ecServoFault (43) stands right
    // after ecLimitCFault (16).
    for (const ErrorCodeNameRow& row : kErrorCodeNames) {
        if (row.code == code) {
            return row.name;
        }
    }
    // Reached for values such as -1 or 45. The result is never null, so GetErrorCodeText can read
    // its first character unchecked.
    return "";
}

std::string GetErrorCodeText(ErrorCode code) {
    const char* name = ErrorCodeName(code);
    if (name[0] == '\0') {
        return "";
    }
    return Translate(name);
}
