#pragma once
// DXF import: a drawing becomes the cut path of a cutting program.
//
// The drawing's LINE, ARC, CIRCLE, LWPOLYLINE, POLYLINE (bulged vertices as
// arcs) and SPLINE entities become loose feed moves and arcs, block
// references placed where they are inserted. Coordinates are rounded to
// 0.0001 drawing units, then multiplied by the unit scale (mm per drawing
// unit). The loose segments are chained into one path with torch switches,
// moved next to the origin, and turned into parts with an optimised order
// and the requested leads.
//
// Block references are placed in double precision (a block drawn far from
// the origin and inserted near it lands where it is drawn); references nest
// at most 64 deep. Splines are sampled so that no point of the curve lies
// further than kDxfSplineTolerance from the moves that replace it.
//
// Failure rule: nothing is thrown out of ImportDxfFile; a drawing that
// cannot be read or holds nothing to cut gives an empty profile and the
// reason in *error. ReadDxfEntities throws std::runtime_error with the reason.
// Debug lines go to "dxfdbg.txt" in the log folder when that file can be
// created; when it cannot, the import goes on without it.
//
// Thread rule: imports share nothing; the debug file in the log folder is
// the only thing two imports at once would both write.
#include <atomic>
#include <cstdio>
#include <string>

#include "parts/Profile.h"

// The reasons an import gives, exactly as the operator sees them.
inline constexpr const char* kDxfUnableToOpen = "Unable to open dxf file.";
inline constexpr const char* kDxfUnableToProcess = "Unable to process dxf file.";
inline constexpr const char* kDxfUnsupportedFormat = "Unsupported dxf format.";
inline constexpr const char* kDxfBadCoordinate = "Invalid coordinate in dxf file.";
// Followed by the entity's name and line, as "ARC at line 12.".
inline constexpr const char* kDxfBadCoordinateAt = "Invalid coordinate in dxf file: ";
inline constexpr const char* kDxfBadSpline = "Invalid SPLINE in dxf file.";
// Followed by the SPLINE's line, as "12." or with the reason, as "12: knot
// count does not match.".
inline constexpr const char* kDxfBadSplineAt = "Invalid SPLINE in dxf file at line ";
// Followed by what the reader met and its line, as "LWPOLYLINE at line 12.":
// a group or a structure the reader does not take.
inline constexpr const char* kDxfUnsupportedAt = "Unsupported dxf format: ";
// Followed by the section and the file's last line, as "ENTITIES section at
// line 40: the file may be cut short.".
inline constexpr const char* kDxfCutShortIn = "The dxf file ends inside its ";
// Followed by the file's last line, as "40: the file may be cut short.": the
// sections closed, the end of file mark never came.
inline constexpr const char* kDxfCutShortNoEof = "The dxf file ends without EOF at line ";
inline constexpr const char* kDxfMayBeCutShort = ": the file may be cut short.";
inline constexpr const char* kDxfNothingToCut = "The dxf file holds nothing to cut.";
// Followed by the entities passed over, as "ELLIPSE (2), TEXT (1).".
inline constexpr const char* kDxfNothingToCutHeld = "The dxf file holds nothing to cut. Entities not cut: ";
inline constexpr const char* kDxfTooLarge = "The dxf drawing reaches beyond 1 km from its origin.";
inline constexpr const char* kDxfPartsFailed = "Unable to build parts from the dxf file.";
// Entities a drawing may hold, and what its block references may expand to:
// above it the walk would take minutes and gigabytes before the chaining
// even starts. The two texts below write the number out.
inline constexpr long long kDxfMaxEntities = 2000000;
inline constexpr const char* kDxfTooManyEntities =
    "The dxf drawing's block references expand to more than 2000000 entities.";
inline constexpr const char* kDxfTooManyOwnEntities = "The dxf drawing holds more than 2000000 entities.";
inline constexpr const char* kDxfTooDeep = "The dxf drawing nests its blocks more than 64 deep.";
inline constexpr const char* kDxfOutOfMemory = "Not enough memory to import the dxf file.";
inline constexpr const char* kDxfFileTooLarge = "The dxf file is larger than 256 MB.";
inline constexpr const char* kDxfCancelled = "The dxf import was cancelled.";
// Followed by the entity's name and line, as "LINE at line 12.".
inline constexpr const char* kDxfIncompleteEntity = "Incomplete entity in dxf file: ";
// Followed by the entity's name and the line of the number, as "VERTEX at
// line 20.": a value that is no finite number where the entity needs one.
inline constexpr const char* kDxfBadNumber = "Invalid number in dxf file: ";
inline constexpr const char* kDxfEmptyFile = "Unsupported dxf format: empty file.";
// Text or bytes that do not begin as a DXF file does, with a group code.
inline constexpr const char* kDxfNotDxf = "Unsupported dxf format: not a DXF file.";
// Directly or through other blocks: the drawing would never end.
inline constexpr const char* kDxfBlockInsertsItself = "Unsupported dxf format: a block that inserts itself.";

struct DxfDrawing;

// The reason a drawing passes the entity limit (its own entities first, then
// what its references expand to), naming the limit; empty when it fits.
// Throws std::runtime_error for references nested too deep or reaching
// themselves.
std::string DxfEntityLimitRefusal(const DxfDrawing& drawing, long long limit = kDxfMaxEntities);

// How far (mm, after the unit scale) a spline may stray from its moves.
inline constexpr double kDxfSplineTolerance = 0.02;

// Each drawing coordinate v is rounded to the nearest 0.0001, halves upward:
// (float)(int32)floor(v * 10000 + 0.5) / 10000; a value too large for that
// keeps all its digits.
float RoundDxfCoordinate(double v);

// The drawing's loose segments in entity order (line 0, feed 0), every point
// rounded then scaled. debug: where POLYLINE debug lines go, or null.
// Throws std::runtime_error with one of the reasons above (kDxfCancelled
// when the cancel flag is found set; it is looked at between entities).
Profile ReadDxfEntities(const std::string& path, float scale = 1.0f, std::FILE* debug = nullptr,
                        const std::atomic<bool>* cancel = nullptr);
// The same from a file opened for reading; the caller closes it. passedOver,
// when given, gets the entities not cut, as "ELLIPSE (2), TEXT (1)".
Profile ReadDxfEntities(std::FILE* file, float scale = 1.0f, std::FILE* debug = nullptr,
                        const std::atomic<bool>* cancel = nullptr, std::string* passedOver = nullptr);

// The cut path of the drawing at path (UTF-8), or an empty profile with the
// reason in *error (when error is given). Leads: type (LeadType) and
// distance in mm of the lead-in and the lead-out of every part. A long
// import can be stopped from another thread through cancel: the flag is
// looked at between entities, between parts while they are nested, while
// their order is optimised and between the steps; a stopped import gives an
// empty profile and kDxfCancelled, and has changed nothing.
Profile ImportDxfFile(const std::string& path, float scale, int leadInType, int leadOutType,
                      float leadInDistance, float leadOutDistance, std::string* error = nullptr,
                      const std::atomic<bool>* cancel = nullptr);
// The same from a file opened for reading; the caller closes it.
Profile ImportDxfFile(std::FILE* file, float scale, int leadInType, int leadOutType,
                      float leadInDistance, float leadOutDistance, std::string* error = nullptr,
                      const std::atomic<bool>* cancel = nullptr);
