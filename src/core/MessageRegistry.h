#pragma once
// The process-wide message registry: integer result codes of the G-code
// interpreter (0 to 199 and 65535) and of the motion controller (1001 to 1014)
// mapped to their message texts.
//
// Thread rule: tables are registered during start-up, before any lookup; a
// lookup only reads, so lookups may then run on any thread. Registering while
// another thread looks up is not allowed.

#include <cstdint>
#include <string>

// One row of a message table. Tables are constant arrays owned by their
// subsystem.
struct MessageEntry {
    int32_t code;
    const char* text;  // UTF-8
};

// Registers count rows in order: each row's text replaces a text already held
// for its code, so a later row or table wins. count < 1 registers nothing.
void RegisterMessages(const MessageEntry* table, int count);

// The text registered for code; a code without text (or with an empty one)
// gives "Erro <code>", for example "Erro 1022". Never changes the registry.
std::string GetMessageText(int code);

// The same text in the operator's language: the translation table's row
// "gcMsg<code>" when there is one, else GetMessageText(code).
std::string GetTranslatedMessageText(int code);
