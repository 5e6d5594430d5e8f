// The message records, generated from the table in GcMessages.h.

#include "gcode/GcMessages.h"

// The code column goes unused here, because the constant called name already holds that number:
// the G92 row becomes {kGcNoAxisWithG92, "Nehum eixo especificado com G92."}.
#define ZU_GC_MESSAGE_ROW(name, code, text) {name, text},
const MessageEntry kGcodeMessages[kGcodeMessageCount] = {ZU_GC_MESSAGES(ZU_GC_MESSAGE_ROW)};
const MessageEntry kGcodeRefusals[kGcodeRefusalCount] = {ZU_GC_REFUSALS(ZU_GC_MESSAGE_ROW)};
#undef ZU_GC_MESSAGE_ROW

// The two tables share no code, so the order of these two calls does not affect which text a code
// ends up with.
void RegisterGcodeMessages() {
  RegisterMessages(kGcodeMessages, kGcodeMessageCount);
  RegisterMessages(kGcodeRefusals, kGcodeRefusalCount);
}
