#pragma once
// The interpreter's message texts: one record per result code, registered in
// the process-wide message registry so that a failed load can be shown with its
// text. Codes 0 to 3 are results rather than errors.

#include "core/MessageRegistry.h"

// Number of records: 65535 and the codes 0 to 199.
inline constexpr int kGcodeMessageCount = 201;

// The records, 65535 first, then 0 to 199 in order.
extern const MessageEntry kGcodeMessages[kGcodeMessageCount];

// Registers the interpreter's texts (replacing texts already held for the
// same codes). Called once at start-up, before any program is loaded.
void RegisterGcodeMessages();
