/*
 * Expands two row lists several times, each time with a different row macro, to get integer
 * constants, row counts and the arrays that GcMessages.cpp defines and registers. A row macro is
 * defined just before its use and undefined after it, and it picks the columns it needs from name,
 * code and text. The constants have to come before the arrays, whose rows refer to them by name,
 * and the counts before the array declarations they size. Motion code returns these constants
 * directly: kGcContinue is 0, so a caller can test a result as a condition and pass on whatever is
 * not zero.
 */
#pragma once
// The interpreter's result codes and their texts, from one table: each row
// names a code, gives its number and the text a failed load shows (partly
// Portuguese, kept as the operators know them). The named constants below and
// the registered messages are both generated from it, so a code and its text
// cannot drift apart. Codes 0 to 3 are results rather than errors; 65535
// stands for a code with no text.

#include <cstdint>

#include "core/MessageRegistry.h"

// X(name, code, text), 65535 first, then 0 to 199 in order.
// clang-format off
#define ZU_GC_MESSAGES(X) \
  X(kGcUnknownMessage, 65535, "Unknown error message") \
  X(kGcContinue, 0, "Ok") \
  X(kGcProgramEnd, 1, "Ok") \
  X(kGcStop, 2, "Ok") \
  X(kGcPercentEnd, 3, "Ok") \
  X(kGcFileAlreadyOpen, 4, "Arquivo esta aberto. (Não).") \
  X(kGcNoAxisWithG92, 5, "Nehum eixo especificado com G92.") \
  X(kGcNoAxisForMotion, 6, "Nenhum eixo especificado.") \
  X(kGcArcRadiusTooSmallToReachEnd, 7, "Raio do arc muito pequeno para chegar no ponto final.") \
  X(kGcArgumentToAcosOutOfRange, 8, "Argument to acos out of range.") \
  X(kGcArgumentToAsinOutOfRange, 9, "Argument to asin out of range.") \
  X(kGcDivideByZero, 10, "Divide by zero.") \
  X(kGcAttemptToRaiseNegativeToNonIntegerPower, 11, "Attempt to raise negative to non integer power.") \
  X(kGcBadCharacterUsed, 12, "Bad character used") \
  X(kGcBadFormatUnsignedInteger, 13, "Bad format unsigned integer") \
  X(kGcBadNumberFormat, 14, "Formato de numero invalido.") \
  X(kGcInternalError1, 15, "Internal error 1") \
  X(kGcInternalError2, 16, "Internal error 2") \
  X(kGcInternalError3, 17, "Internal error 3") \
  X(kGcInternalError4, 18, "Internal error 4") \
  X(kGcInternalError5, 19, "Internal error 5") \
  X(kGcInternalError6, 20, "Internal error 6") \
  X(kGcInternalError7, 21, "Internal error 7") \
  X(kGcInternalError8, 22, "Internal error 8") \
  X(kGcInternalError9, 23, "Internal error 9") \
  X(kGcInternalError10, 24, "Internal error 10") \
  X(kGcInternalError11, 25, "Internal error 11") \
  X(kGcInternalError12, 26, "Internal error 12") \
  X(kGcInternalError13, 27, "Internal error 13") \
  X(kGcInternalError14, 28, "Internal error 14") \
  X(kGcInternalError15, 29, "Internal error 15") \
  X(kGcInternalError16, 30, "Internal error 16") \
  X(kGcInternalError17, 31, "Internal error 17") \
  X(kGcInternalError18, 32, "Internal error 18") \
  X(kGcInternalError19, 33, "Internal error 19") \
  X(kGcInternalError20, 34, "Internal error 20") \
  X(kGcInternalError21, 35, "Internal error 21") \
  X(kGcInternalError22, 36, "Internal error 22") \
  X(kGcInternalError23, 37, "Internal error 23") \
  X(kGcCannotChangeAxisOffsetsWithCutterRadiusComp, 38, "Cannot change axis offsets with cutter radius comp") \
  X(kGcCannotChangeUnitsWithCutterRadiusComp, 39, "Cannot change units with cutter radius comp") \
  X(kGcCannotCreateBackupFile, 40, "Cannot create backup file") \
  X(kGcG1WithZeroFeedRate, 41, "G1 utilizado com velocidade zero.") \
  X(kGcCannotDoZeroRepeatsOfCycle, 42, "Cannot do zero repeats of cycle") \
  X(kGcCannotMakeArcWithZeroFeedRate, 43, "Cannot make arc with zero feed rate") \
  X(kGcCannotMoveRotaryAxesDuringProbing, 44, "Cannot move rotary axes during probing") \
  X(kGcCannotOpenBackupFile, 45, "Cannot open backup file") \
  X(kGcCannotOpenVariableFile, 46, "Cannot open variable file") \
  X(kGcCannotProbeInInverseTimeFeedMode, 47, "Cannot probe in inverse time feed mode") \
  X(kGcCannotProbeWithCutterRadiusCompOn, 48, "Cannot probe with cutter radius comp on") \
  X(kGcCannotProbeWithZeroFeedRate, 49, "Cannot probe with zero feed rate") \
  X(kGcCannotPutABInCannedCycle, 50, "Cannot put a b in canned cycle") \
  X(kGcCannotPutACInCannedCycle, 51, "Cannot put a c in canned cycle") \
  X(kGcCannotPutAnAInCannedCycle, 52, "Cannot put an a in canned cycle") \
  X(kGcCannotTurnCutterRadiusCompOnOutOfXyPlane, 53, "Cannot turn cutter radius comp on out of xy plane") \
  X(kGcCannotTurnCutterRadiusCompOnWhenOn, 54, "Cannot turn cutter radius comp on when on") \
  X(kGcCannotUseAWord, 55, "Cannot use a word") \
  X(kGcCannotUseAxisValuesWithG80, 56, "Cannot use axis values with g80") \
  X(kGcCannotUseAxisValuesWithoutAGCodeThatUsesThem, 57, "Cannot use axis values without a g code that uses them") \
  X(kGcCannotUseBWord, 58, "Cannot use b word") \
  X(kGcCannotUseCWord, 59, "Cannot use c word") \
  X(kGcCannotUseG28OrG30WithCutterRadiusComp, 60, "Cannot use g28 or g30 with cutter radius comp") \
  X(kGcCannotUseG53Incremental, 61, "Cannot use g53 incremental") \
  X(kGcCannotUseG53WithCutterRadiusComp, 62, "Cannot use g53 with cutter radius comp") \
  X(kGcCannotUseTwoGCodesThatBothUseAxisValues, 63, "Cannot use two g codes that both use axis values") \
  X(kGcCannotUseXzPlaneWithCutterRadiusComp, 64, "Cannot use xz plane with cutter radius comp") \
  X(kGcCannotUseYzPlaneWithCutterRadiusComp, 65, "Cannot use yz plane with cutter radius comp") \
  X(kGcCommandTooLong, 66, "Command too long") \
  X(kGcConcaveCornerWithCutterRadiusComp, 67, "Concave corner with cutter radius comp") \
  X(kGcCoordinateSystemIndexParameter5220OutOfRange, 68, "Coordinate system index parameter 5220 out of range") \
  X(kGcCurrentPointSameAsEndPointOfArc, 69, "Current point same as end point of arc") \
  X(kGcCutterGougingWithCutterRadiusComp, 70, "Cutter gouging with cutter radius comp") \
  X(kGcDWordWithNoG41OrG42, 71, "D word with no g41 or g42") \
  X(kGcDwellTimeMissingWithG4, 72, "Dwell time missing with g4") \
  X(kGcDwellTimePMissingWithG82, 73, "Tempo P deve ser usado com g82") \
  X(kGcDwellTimePMissingWithG86, 74, "Tempo P deve ser usado com g86") \
  X(kGcDwellTimePMissingWithG88, 75, "Tempo P deve ser usado com g88") \
  X(kGcDwellTimePMissingWithG89, 76, "Tempo P deve ser usado com g89") \
  X(kGcEqualSignMissingInParameterSetting, 77, "Equal sign missing in parameter setting") \
  X(kGcFWordMissingWithInverseTimeArcMove, 78, "F word missing with inverse time arc move") \
  X(kGcFWordMissingWithInverseTimeG1Move, 79, "F word missing with inverse time g1 move") \
  X(kGcFileEndedWithNoPercentSign, 80, "File ended with no percent sign") \
  X(kGcFileEndedWithNoPercentSignOrProgramEnd, 81, "File ended with no percent sign or program end") \
  X(kGcFileNameTooLong, 82, "File name too long") \
  X(kGcFileNotOpen, 83, "File not open") \
  X(kGcGCodeOutOfRange, 84, "G code out of range") \
  X(kGcHWordWithNoG43, 85, "H word with no g43") \
  X(kGcIWordGivenForArcInYzPlane, 86, "I word given for arc in yz plane") \
  X(kGcIWordMissingWithG87, 87, "I word missing with g87") \
  X(kGcIWordWithNoG2OrG3OrG87ToUseIt, 88, "I word with no g2 or g3 or g87 to use it") \
  X(kGcJWordGivenForArcInXzPlane, 89, "J word given for arc in xz plane") \
  X(kGcJWordMissingWithG87, 90, "J word missing with g87") \
  X(kGcJWordWithNoG2OrG3OrG87ToUseIt, 91, "J word with no g2 or g3 or g87 to use it") \
  X(kGcKWordGivenForArcInXyPlane, 92, "K word given for arc in xy plane") \
  X(kGcKWordMissingWithG87, 93, "K word missing with g87") \
  X(kGcKWordWithNoG2OrG3OrG87ToUseIt, 94, "K word with no g2 or g3 or g87 to use it") \
  X(kGcLWordWithNoCannedCycleOrG10, 95, "L word with no canned cycle or g10") \
  X(kGcLeftBracketMissingAfterSlashWithAtan, 96, "Left bracket missing after slash with atan") \
  X(kGcLeftBracketMissingAfterUnaryOperationName, 97, "Left bracket missing after unary operation name") \
  X(kGcLineNumberGreaterThan99999, 98, "Line number greater than 99999") \
  X(kGcLineWithG10DoesNotHaveL2, 99, "Line with g10 does not have l2") \
  X(kGcMCodeGreaterThan99, 100, "M code greater than 99") \
  X(kGcMixedRadiusIjkFormatForArc, 101, "Mixed radius ijk format for arc") \
  X(kGcMultipleAWordsOnOneLine, 102, "Multiplo 'a' na mesma linha") \
  X(kGcMultipleBWordsOnOneLine, 103, "Multiplo 'b' na mesma linha") \
  X(kGcMultipleCWordsOnOneLine, 104, "Multiplo 'c' na mesma linha") \
  X(kGcMultipleDWordsOnOneLine, 105, "Multiplo 'd' na mesma linha") \
  X(kGcMultipleFWordsOnOneLine, 106, "Multiplo 'f' na mesma linha") \
  X(kGcMultipleHWordsOnOneLine, 107, "Multiplo 'h' na mesma linha") \
  X(kGcMultipleIWordsOnOneLine, 108, "Multiplo 'i' na mesma linha") \
  X(kGcMultipleJWordsOnOneLine, 109, "Multiplo 'j' na mesma linha") \
  X(kGcMultipleKWordsOnOneLine, 110, "Multiplo 'k' na mesma linha") \
  X(kGcMultipleLWordsOnOneLine, 111, "Multiplo 'l' na mesma linha") \
  X(kGcMultiplePWordsOnOneLine, 112, "Multiplo 'p' na mesma linha") \
  X(kGcMultipleQWordsOnOneLine, 113, "Multiplo 'q' na mesma linha") \
  X(kGcMultipleRWordsOnOneLine, 114, "Multiplo 'r' na mesma linha") \
  X(kGcMultipleSWordsOnOneLine, 115, "Multiplo 's' na mesma linha") \
  X(kGcMultipleTWordsOnOneLine, 116, "Multiplo 't' na mesma linha") \
  X(kGcMultipleXWordsOnOneLine, 117, "Multiplo 'x' na mesma linha") \
  X(kGcMultipleYWordsOnOneLine, 118, "Multiplo 'y' na mesma linha") \
  X(kGcMultipleZWordsOnOneLine, 119, "Multiplo 'z' na mesma linha") \
  X(kGcMustUseG0OrG1WithG53, 120, "Devese usar g0 ou g1 com g53") \
  X(kGcNegativeArgumentToSqrt, 121, "Negative argument to sqrt") \
  X(kGcNegativeDWordToolRadiusIndexUsed, 122, "Negative d word tool radius index used") \
  X(kGcNegativeFWordUsed, 123, "Valor de 'f' não pode ser negativo") \
  X(kGcNegativeGCodeUsed, 124, "Valor de 'g' não pode ser negativo") \
  X(kGcNegativeHWordToolLengthOffsetIndexUsed, 125, "Negative h word tool length offset index used") \
  X(kGcNegativeLWordUsed, 126, "Valor de 'l' não pode ser negativo") \
  X(kGcNegativeMCodeUsed, 127, "Valor de 'm' não pode ser negativo") \
  X(kGcNegativeOrZeroQValueUsed, 128, "Negative or zero q value used") \
  X(kGcNegativePWordUsed, 129, "Valor de 'p' não pode ser negativo") \
  X(kGcNegativeSpindleSpeedUsed, 130, "Negative spindle speed used") \
  X(kGcNegativeToolIdUsed, 131, "Negative tool id used") \
  X(kGcNestedCommentFound, 132, "Nested comment found") \
  X(kGcValueMissingAtLineEnd, 133, "Esperando numero.") \
  X(kGcNumberExpected, 134, "Esperando numero") \
  X(kGcIntegerExpected, 135, "Numero inteiro esperado") \
  X(kGcNullMissingAfterNewline, 136, "Null missing after newline") \
  X(kGcOffsetIndexMissing, 137, "Offset index missing") \
  X(kGcPValueNotAnIntegerWithG10L2, 138, "P value not an integer with g10 l2") \
  X(kGcPValueOutOfRangeWithG10L2, 139, "P value out of range with g10 l2") \
  X(kGcPNotAllowed, 140, "P not allowed") \
  X(kGcParameterFileOutOfOrder, 141, "Parameter file out of order") \
  X(kGcParameterNumberOutOfRange, 142, "Parameter number out of range") \
  X(kGcQWordMissingWithG83, 143, "Q word missing with g83") \
  X(kGcQWordWithNoG83, 144, "Q word with no g83") \
  X(kGcQueueIsNotEmptyAfterProbing, 145, "Queue is not empty after probing") \
  X(kGcRClearancePlaneUnspecifiedInCycle, 146, "R clearance plane unspecified in cycle") \
  X(kGcRIJKWordsAllMissingForArc, 147, "R i j k words all missing for arc") \
  X(kGcRLessThanXInCycleInYzPlane, 148, "R less than x in cycle in yz plane") \
  X(kGcRLessThanYInCycleInXzPlane, 149, "R less than y in cycle in xz plane") \
  X(kGcRLessThanZInCycleInXyPlane, 150, "R less than z in cycle in xy plane") \
  X(kGcRWordWithNoGCodeThatUsesIt, 151, "R word with no g code that uses it") \
  X(kGcArcRadiusMismatch, 152, "Radius to end of arc differs from radius to start") \
  X(kGcRadiusTooSmallToReachEndPoint, 153, "Radius too small to reach end point") \
  X(kGcRequiredParameterMissing, 154, "Required parameter missing") \
  X(kGcSelectedToolSlotNumberTooLarge, 155, "Selected tool slot number too large") \
  X(kGcSlashMissingAfterFirstAtanArgument, 156, "Slash missing after first atan argument") \
  X(kGcSpindleNotTurningClockwiseInG84, 157, "Spindle not turning clockwise in g84") \
  X(kGcSpindleNotTurningInG86, 158, "Spindle not turning in g86") \
  X(kGcSpindleNotTurningInG87, 159, "Spindle not turning in g87") \
  X(kGcSpindleNotTurningInG88, 160, "Spindle not turning in g88") \
  X(kGcSscanfFailed, 161, "Sscanf failed") \
  X(kGcStartPointTooCloseToProbePoint, 162, "Start point too close to probe point") \
  X(kGcTooManyMCodesOnLine, 163, "Too many m codes on line") \
  X(kGcToolLengthOffsetIndexTooBig, 164, "Tool length offset index too big") \
  X(kGcToolMaxTooLarge, 165, "Tool max too large") \
  X(kGcToolRadiusIndexTooBig, 166, "Tool radius index too big") \
  X(kGcToolRadiusNotLessThanArcRadiusWithComp, 167, "Tool radius not less than arc radius with comp") \
  X(kGcTwoGCodesUsedFromSameModalGroup, 168, "Two g codes used from same modal group") \
  X(kGcTwoMCodesUsedFromSameModalGroup, 169, "Two m codes used from same modal group") \
  X(kGcUnableToOpenFile, 170, "Não foi possivel abrir o arquivo.") \
  X(kGcUnclosedComment, 171, "Comentario tem que terminar") \
  X(kGcUnclosedExpression, 172, "Unclosed expression") \
  X(kGcUnknownGCodeUsed, 173, "Codigo 'g' não conhecido.") \
  X(kGcUnknownMCodeUsed, 174, "Codigo 'm' não conhecido") \
  X(kGcUnknownOperation, 175, "Unknown operation") \
  X(kGcUnknownOperationNameStartingWithA, 176, "Unknown operation name starting with a") \
  X(kGcUnknownOperationNameStartingWithM, 177, "Unknown operation name starting with m") \
  X(kGcUnknownOperationNameStartingWithO, 178, "Unknown operation name starting with o") \
  X(kGcUnknownOperationNameStartingWithX, 179, "Unknown operation name starting with x") \
  X(kGcUnknownWordStartingWithA, 180, "Unknown word starting with a") \
  X(kGcUnknownWordStartingWithC, 181, "Unknown word starting with c") \
  X(kGcUnknownWordStartingWithE, 182, "Unknown word starting with e") \
  X(kGcUnknownWordStartingWithF, 183, "Unknown word starting with f") \
  X(kGcUnknownWordStartingWithL, 184, "Unknown word starting with l") \
  X(kGcUnknownWordStartingWithR, 185, "Unknown word starting with r") \
  X(kGcUnknownWordStartingWithS, 186, "Unknown word starting with s") \
  X(kGcUnknownWordStartingWithT, 187, "Unknown word starting with t") \
  X(kGcUnknownWordWhereUnaryOperationCouldBe, 188, "Unknown word where unary operation could be") \
  X(kGcXAndYWordsMissingForArcInXyPlane, 189, "X and y words missing for arc in xy plane") \
  X(kGcXAndZWordsMissingForArcInXzPlane, 190, "X and z words missing for arc in xz plane") \
  X(kGcXValueUnspecifiedInYzPlaneCannedCycle, 191, "X value unspecified in yz plane canned cycle") \
  X(kGcXYZWordsAllMissingWithG38_2, 192, "X y and z words all missing with g38 2") \
  X(kGcYAndZWordsMissingForArcInYzPlane, 193, "Y and z words missing for arc in yz plane") \
  X(kGcYValueUnspecifiedInXzPlaneCannedCycle, 194, "Y value unspecified in xz plane canned cycle") \
  X(kGcZValueUnspecifiedInXyPlaneCannedCycle, 195, "Z value unspecified in xy plane canned cycle") \
  X(kGcInvalidLineNumber, 196, "Invalid line number") \
  X(kGcZeroRadiusArc, 197, "Zero radius arc") \
  X(kGcFileHasNonAsciiCharacters, 198, "File has non ascii characters") \
  X(kGcRepeatedM3, 199, "Erro de sequencia M3 repetido")
// clang-format on

// Refusals of a whole program load that the interpreter's own codes leave
// without a reason ("Ok" for the results 2 and 3), and the constructs of other
// controllers that a program for this machine cannot use.
// clang-format off
#define ZU_GC_REFUSALS(X) \
  X(kGcRefusedBlockDelete, 200, "Block delete line \"/\" stops the program: not loaded") \
  X(kGcRefusedProbeMove, 201, "Probe move G38.2 stops the program: not loaded") \
  X(kGcRefusedPercentEnd, 202, "Closing \"%\" line before the program end M2 or M30: not loaded") \
  X(kGcRefusedOWord, 203, "O-word subroutines, loops and branches (o...sub, call, while, if) are not supported") \
  X(kGcRefusedNamedParameter, 204, "Named parameters #<name> are not supported") \
  X(kGcRefusedVendorMCode, 205, "M codes above M99 (another controller's own codes) are not supported") \
  X(kGcRefusedNotRegularFile, 206, "Not a regular file (a folder, a pipe or a device): not loaded") \
  X(kGcRefusedEmptyFile, 207, "Empty file: not loaded") \
  X(kGcRefusedNotTextFile, 208, "Not a text file: not loaded") \
  X(kGcRefusedCutShort, 209, "The last line has no line end: the file may be cut short")
// clang-format on

#define ZU_GC_RESULT_CONSTANT(name, code, text) inline constexpr int32_t name = code;
// Each row becomes one definition, for example inline constexpr int32_t kGcDivideByZero = 10; and
// the text is dropped. Being inline, the constants can be included in many source files and still
// be one entity. The number comes from the row and not from its place, so moving a row does not
// renumber anything. A name used twice, in either list, stops the build, but a number used twice
// compiles without complaint, so check a new row's number against both lists by hand.
ZU_GC_MESSAGES(ZU_GC_RESULT_CONSTANT)
ZU_GC_REFUSALS(ZU_GC_RESULT_CONSTANT)
#undef ZU_GC_RESULT_CONSTANT

#define ZU_GC_COUNT_ROW(name, code, text) +1
inline constexpr int kGcodeMessageCount = 0 ZU_GC_MESSAGES(ZU_GC_COUNT_ROW);
// Each row contributes +1, so the ten refusal rows expand to 0 +1 +1 and so on, which adds up to
// 10. The leading 0 keeps the expression valid even for a list with no rows. The sum has to be a
// compile-time constant because it is used as an array bound and in the checks below.
inline constexpr int kGcodeRefusalCount = 0 ZU_GC_REFUSALS(ZU_GC_COUNT_ROW);
#undef ZU_GC_COUNT_ROW
// 65535 and the codes 0 to 199; 200 to 205.
static_assert(kGcodeMessageCount == 201);
// The refusal codes run from 200 to 209, and 209 - 200 + 1 = 10 rows; the first list has 200 codes
// plus the 65535 row, hence 201. Adding a row, say 210, stops the build until the number here is
// raised to 11, and a row deleted by accident is caught the same way. The check looks at the
// number of rows alone: a gap or a repeated code passes as long as the total is right.
static_assert(kGcodeRefusalCount == 10);

// A const array at namespace scope is private to its source file unless it was first declared
// extern, so GcMessages.cpp has to include this header for its definition to be visible elsewhere.
// The array index is not the code: the 65535 row sits at index 0 and pushes the rest up by one, so
// code 4 is at index 5. Search by code, or allow for that shift, when reading the table directly.
extern const MessageEntry kGcodeMessages[kGcodeMessageCount];
// Here the index is the code minus 200, so 203 is at index 3. This holds as long as the rows stay
// in ascending order without gaps.
extern const MessageEntry kGcodeRefusals[kGcodeRefusalCount];

// Registers the interpreter's texts (replacing texts already held for the
// same codes). Called once at start-up, before any program is loaded.
void RegisterGcodeMessages();
