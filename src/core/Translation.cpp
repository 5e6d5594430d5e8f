/*
 * Looks up texts by key in a table with an English and a Portuguese column. The free Translate and
 * SetLanguage forward to one shared Translator, whose lock guards the language choice and the
 * cache. The language setting is read at the first lookup or language query, not at construction.
 */
#include "core/Translation.h"

#include <string_view>

#include "core/TranslationTable.h"
#include "platform/UserConfig.h"

Translator::Translator() : Translator([] { return platform::LanguageValue(); }) {}

Translator::Translator(LanguageSource source_) : source(std::move(source_)) {}

Translator& Translator::Instance() {
    // Never destroyed: static destructors of other files may still ask for texts.
    static Translator* const instance = new Translator();
    return *instance;
}

// Translate and IsEnglish call this with the lock held, so a source that calls back into the same
// Translator would block. The flag is cleared first, so a source that throws is not asked again.
void Translator::ReadLanguageOnce() {
    if (!firstCall) {
        return;
    }
    firstCall = false;
    if (source && source() == "en") {
        english = true;
    }
}

// An unknown key returns the caller's own pointer, valid only as long as the caller's text.
const char* Translator::Translate(const char* key) {
    if (key == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> guard(lock);
    ReadLanguageOnce();
    const std::string_view wanted(key);
    if (auto it = cache.find(wanted); it != cache.end()) {
        return it->second;
    }
    for (const TranslationRow& row : TranslationTable) {
        if (wanted == row.key) {
            const char* text = english ? row.english : row.portuguese;
            cache.emplace(std::string(wanted), text);
            return text;
        }
    }
    // Unknown keys are shown as they are and not cached, so the cache stays
    // bounded by the table whatever keys callers build.
    return key;
}

void Translator::SetLanguage(const std::string& code) {
    std::lock_guard<std::mutex> guard(lock);
    english = code == "en";
}

bool Translator::IsEnglish() {
    std::lock_guard<std::mutex> guard(lock);
    ReadLanguageOnce();
    return english;
}

const char* Translate(const char* key) { return Translator::Instance().Translate(key); }

void SetLanguage(const std::string& code) { Translator::Instance().SetLanguage(code); }

std::string ReadRegistryString(const std::string& valueName) {
    if (valueName == "Language") {
        return platform::LanguageValue();
    }
    return platform::ReadConfigValue(platform::UserConfigPath(), valueName).value_or("");
}
