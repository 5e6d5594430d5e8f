#include "core/MessageRegistry.h"

#include <map>
#include <string>

#include "core/Translation.h"

namespace {

std::map<int, std::string>& Registry() {
    // Never destroyed: exit handlers may still ask for texts.
    static auto* registry = new std::map<int, std::string>();
    return *registry;
}

}  // namespace

void RegisterMessages(const MessageEntry* table, int count) {
    if (table == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        Registry()[table[i].code] = table[i].text != nullptr ? table[i].text : "";
    }
}

std::string GetMessageText(int code) {
    // A lookup must not insert: an unknown code stays unknown without growing
    // the registry, and lookups stay read-only.
    const auto& registry = Registry();
    if (auto it = registry.find(code); it != registry.end() && !it->second.empty()) {
        return it->second;
    }
    return "Erro " + std::to_string(code);
}

std::string GetTranslatedMessageText(int code) {
    const std::string key = "gcMsg" + std::to_string(code);
    const char* text = Translate(key.c_str());
    // An unknown key comes back as the very pointer passed in.
    return text != key.c_str() ? std::string(text) : GetMessageText(code);
}
