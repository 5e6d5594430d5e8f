#pragma once
// The binary archive records of the cut settings and of the whole cutting
// program, as the work file keeps a job: the document, the part lists as
// loaded and as processed (every profile with its enabled flag and id, so
// parts already cut stay off and the cut path's line numbers still name
// their parts), the cursor, the direction and the processing settings. The
// run-time estimate and the segment index are not stored; they are rebuilt.
//
// Each record is one list of fields that saving and loading both follow.
// Loading fails with the archive's exceptions (see core/Serialization.h); a
// count is checked against the bytes left before anything is made for it,
// and a part tree nested deeper than kMaxStoredPartDepth is refused with
// std::runtime_error, so a damaged file can exhaust neither memory nor the
// stack. A failed load leaves its target half-filled: load into a fresh
// object and keep it only when the whole record was read.

#include "core/Serialization.h"

class CncProgram;
class LoadedParts;
class PartList;
class PartTreeNode;
class Profile;
struct PackedProfileFields;
struct WorkOptions;

// Parts lie in holes of parts at most a few levels deep.
inline constexpr int kMaxStoredPartDepth = 32;

// The 21 settings, 69 bytes; the present flag is not stored.
void Save(OutputArchive& archive, const WorkOptions& options);
void Load(InputArchive& archive, WorkOptions& options);

// Segments, closed, bounds, enabled, id.
void Save(OutputArchive& archive, const Profile& profile);
void Load(InputArchive& archive, Profile& profile);
// A packed part's profile, stored as the node's profile it was taken from
// would be (no Profile is made: it would draw a new id).
void Save(OutputArchive& archive, const PackedProfileFields& profile);

// Own profile, name, type, lead-in, lead-out, box, children, part enabled.
void Save(OutputArchive& archive, const PartTreeNode& node);
void Load(InputArchive& archive, PartTreeNode& node);

// The root node, the preamble, the cut path.
void Save(OutputArchive& archive, const PartList& list);
void Load(InputArchive& archive, PartList& list);
void Save(OutputArchive& archive, const LoadedParts& parts);
void Load(InputArchive& archive, LoadedParts& parts);
// The parts as loaded as the root node of their tree writes itself (read
// back by Load of a node).
void SaveTree(OutputArchive& archive, const LoadedParts& parts);

// Document, source and processed part lists, then the reserved value,
// reverse flag, cursor, kerf, rotation, hole optimizer and transform.
void SaveProgram(OutputArchive& archive, const CncProgram& program);
void LoadProgram(InputArchive& archive, CncProgram& program);

// Exchanges what the work file carries of two programs (decoded receives
// live's old content) and their segment indexes. live's plan, which pointed
// into its old cut path, is emptied: the caller plans its estimate
// (EstimateRunTime, or TakePlan of a plan made apart of decoded's path).
// decoded must be indexed (UpdateBounds, or a reorder) before.
void AdoptProgram(CncProgram& live, CncProgram& decoded);
