#pragma once
// Every text the user sees is looked up here by a short key in the one table of
// TranslationTable.h. The language is chosen once per run, at the first lookup,
// from the "Language" setting of the platform layer: exactly "en" selects
// English; anything else (an empty or missing value, "EN", "en-US") leaves
// Portuguese, the default.
//
// Returned texts point into the constant table, or are the caller's own key when
// the table has no such row; they stay valid for the whole run and are never freed.
//
// Thread rule: lookups may come from any thread (the language is decided once
// and the cache is guarded by its own lock); callers are the GUI thread and
// static initialisation (wizard labels), before main runs.

#include <functional>
#include <map>
#include <mutex>
#include <string>

// One translation state: the language flag, whether the language source has
// been read, and the cache of texts already looked up. The program uses the one
// returned by Translator::Instance(); tests make their own.
class Translator {
public:
    // Gives the "Language" value; read at the first lookup only.
    using LanguageSource = std::function<std::string()>;

    // Reads the platform layer's "Language" value.
    Translator();
    explicit Translator(LanguageSource source);

    // The process-wide translator behind Translate; made at its first use, so
    // lookups during static initialisation are safe.
    static Translator& Instance();

    // Looks the key up for the current language. An unknown key comes back
    // as the very pointer passed in; a null key gives "". A text
    // once looked up keeps its language for the life of the translator.
    const char* Translate(const char* key);

    // English exactly when code is "en". Texts already looked up keep their language.
    void SetLanguage(const std::string& code);

    // True when English is selected (reads the language source first if no
    // lookup has done so yet).
    bool IsEnglish();

private:
    void ReadLanguageOnce();  // needs lock held

    LanguageSource source;
    // Guards every member below; held only for the lookup itself.
    std::mutex lock;
    bool firstCall = true;
    bool english = false;
    std::map<std::string, const char*, std::less<>> cache;
};

// Translator::Instance().Translate(key).
const char* Translate(const char* key);

// Translator::Instance().SetLanguage(code).
void SetLanguage(const std::string& code);

// The value of that name from the platform layer's per-user settings (the
// "Language" value with its environment override); empty when missing.
std::string ReadRegistryString(const std::string& valueName);
