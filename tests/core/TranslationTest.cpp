/*
 * Checks the table of English and Portuguese texts and the Translator that looks them up by key.
 * The table tests pin the row count, some known rows and rules such as unique keys and valid
 * UTF-8. Most Translator tests pass in a function that supplies the language, so the result does
 * not depend on the machine. Order matters within a test: the first lookup reads the language, and
 * a text keeps the language it was first looked up in. The last two tests use the platform's
 * language value and the process-wide lookup instead.
 */
#include "core/Translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/TranslationTable.h"
#include "platform/UserConfig.h"

namespace {

// The lambda keeps the pointer, not the text, and copies the text on each call. The argument must
// therefore outlive the Translator; string literals do.
Translator::LanguageSource Fixed(const char* value) {
    return [value] { return std::string(value); };
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // Keeps the name pointer for the destructor, so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name); old != nullptr) {
            // Copied before setenv runs, because changing the variable can invalidate the pointer
            // getenv returned.
            previous = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist. It is then removed rather than set
        // to an empty string, which getenv would report as present.
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// Walks the text one character at a time: the lead byte gives the number of continuation bytes,
// each of which must look like 10xxxxxx. For "ã" (C3 A3) the lead C3 gives extra = 1, A3 passes
// the mask test, and i moves on by 2. An empty text is valid.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80) {
            // C0 and C1 would only encode ASCII in two bytes, an overlong form, so two-byte leads
            // start at C2.
            extra = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            // Lead bytes above F4 would encode values beyond U+10FFFF, the end of Unicode.
            extra = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the character's last byte, so this must come before the loop
        // below reads s[i + k]. A lone C3 at the end of a one-byte text gives 0 + 1 >= 1 and is
        // refused.
        if (i + extra >= s.size()) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

TEST(TranslationTable, RowsInTheirPlaces) {
    // The row indexes below depend on this size and order, so adding, removing or moving a row
    // means updating this test.
    EXPECT_EQ(std::size(TranslationTable), 644u);
    struct Row {
        size_t index;
        const char* key;
        const char* english;
        const char* portuguese;
    };
    const Row kRows[] = {
        {3, "glVersion", "OpenGL versions needs to be greater than 3.3, please update video drivers.",
         "Versão OpenGL deve ser maior que 3.3, por favor atualizar o driver de video."},
        {31, "appCloseDlg", "Confirm##AppClose", "Confirmar##AppClose"},
        {64, "leadTypeCombo", "None, Perpendicular,Tangente,Arc", "Sem,Perpendicular,Tangente,Arco"},
        {106, "axis", " Axis ", " Eixo "},
        {122, "ecUnableToConnect", "Unable to connect to controller", "Não foi possível se conectar a controladora."},
        {148, "ecLoadProgram", "Error loading program.\nError: %s (line: %d)",
         "Não foi possível carregar o programa.\nErro: %s (linha: %d)"},
        {168, "sfEStop", "Emergency stop activated.", "Parada de emergência acionada."},
        {312, "cdfRefSpeed", "Speed %", "Velocidade %"},
        {327, "wizCenterOpts", "No, Yes", "Não, Sim"},
        {354, "copper", "Copper", "Cobre"},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.key);
        const TranslationRow& row = TranslationTable[r.index];
        EXPECT_STREQ(row.key, r.key);
        EXPECT_STREQ(row.english, r.english);
        EXPECT_STREQ(row.portuguese, r.portuguese);
    }
    EXPECT_STREQ(TranslationTable[0].key, "ZuVersion");
    EXPECT_STREQ(TranslationTable[1].key, "ZuCopyright1");
    EXPECT_STREQ(TranslationTable[2].key, "ZuCopyright2");
}

TEST(TranslationTable, TextsAreNonEmptyUtf8AndOnlyOneRowIsAFormat) {
    std::set<std::string> keys;
    std::set<std::string> withPercent;
    for (const TranslationRow& row : TranslationTable) {
        SCOPED_TRACE(row.key);
        // insert reports false in its second member when the key is already there, so a duplicate
        // key fails here.
        EXPECT_TRUE(keys.insert(row.key).second);
        EXPECT_GT(std::strlen(row.key), 0u);
        EXPECT_GT(std::strlen(row.english), 0u);
        EXPECT_GT(std::strlen(row.portuguese), 0u);
        EXPECT_TRUE(IsValidUtf8(row.english));
        EXPECT_TRUE(IsValidUtf8(row.portuguese));
        if (std::strchr(row.english, '%') != nullptr || std::strchr(row.portuguese, '%') != nullptr) {
            withPercent.insert(row.key);
        }
    }
    // "Speed %" is a plain label, and so is the refusal naming a "%" line (it
    // is put into the load-error text, never used as a format); the load-error
    // text is the only printf format.
    EXPECT_EQ(withPercent, (std::set<std::string>{"cdfRefSpeed", "ecLoadProgram", "gcMsg202"}));
}

TEST(Translator, LanguageValueSelectsEnglishOnlyWhenExactlyEn) {
    struct Case {
        const char* value;
        const char* leaveApp;
    };
    // The comparison is exact: a different case, a region suffix or a leading space all give
    // Portuguese.
    const Case kCases[] = {
        {"", "Sair do programa?"},  {"en", "Exit program?"},      {"En", "Sair do programa?"},
        {"EN", "Sair do programa?"}, {"en-US", "Sair do programa?"}, {"pt", "Sair do programa?"},
        {" en", "Sair do programa?"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        Translator t(Fixed(c.value));
        EXPECT_STREQ(t.Translate("leaveApp"), c.leaveApp);
    }
}

TEST(Translator, KnownKeysInBothLanguages) {
    Translator pt(Fixed(""));
    Translator en(Fixed("en"));
    EXPECT_STREQ(pt.Translate("ok"), "Ok");
    EXPECT_STREQ(en.Translate("ok"), "Ok");
    EXPECT_STREQ(pt.Translate("save"), "Salvar");
    EXPECT_STREQ(en.Translate("save"), "Save");
    EXPECT_STREQ(pt.Translate("ecCommFault"), "Erro de comunicação com a controladora");
    EXPECT_STREQ(en.Translate("ecCommFault"), "Comunication error");
    // Every key gives its own row's text: the pointer into the table.
    for (const TranslationRow& row : TranslationTable) {
        const std::string key = row.key;  // a different pointer with the same text
        // EXPECT_EQ on two char pointers compares addresses, so this proves that the table's own
        // text is returned and that keys match by content.
        EXPECT_EQ(pt.Translate(key.c_str()), row.portuguese) << row.key;
        EXPECT_EQ(en.Translate(key.c_str()), row.english) << row.key;
    }
}

TEST(Translator, UnknownKeyComesBackAsItself) {
    Translator t(Fixed("en"));
    for (const char* key : {"mm", "Ok", "Filename", "Encoders", "centerHelp", "##savefile", "", "SAVE", "save "}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(t.Translate(key), key);  // the same pointer
    }
    EXPECT_STREQ(t.Translate(nullptr), "");
}

TEST(Translator, TextLookedUpKeepsItsLanguage) {
    Translator t(Fixed(""));
    EXPECT_STREQ(t.Translate("leaveApp"), "Sair do programa?");
    // leaveApp was looked up before this call and save was not, which is why the two differ below.
    t.SetLanguage("en");
    EXPECT_TRUE(t.IsEnglish());
    EXPECT_STREQ(t.Translate("leaveApp"), "Sair do programa?");  // cached in Portuguese
    EXPECT_STREQ(t.Translate("save"), "Save");                   // first asked in English
    // Anything but "en" switches back to Portuguese. save stays English from its earlier lookup,
    // while cancel is first asked for now.
    t.SetLanguage("EN");
    EXPECT_FALSE(t.IsEnglish());
    EXPECT_STREQ(t.Translate("save"), "Save");
    EXPECT_STREQ(t.Translate("cancel"), "Cancelar");
}

TEST(Translator, LanguageIsReadOnceAtTheFirstLookup) {
    int reads = 0;
    Translator t([&reads] {
        ++reads;
        return std::string("en");
    });
    // Constructing the Translator must not call the function yet. The three lookups after this,
    // one of them for an unknown key, share a single read.
    EXPECT_EQ(reads, 0);
    EXPECT_STREQ(t.Translate("miSave"), "Save");
    EXPECT_STREQ(t.Translate("miClose"), "Close");
    EXPECT_STREQ(t.Translate("unknown"), "unknown");
    EXPECT_EQ(reads, 1);
}

TEST(Translator, PlatformLanguageValueSelectsEnglish) {
    {
        // Must be set before the first lookup on t, which is when the language is read. The block
        // ends the override before the next case sets its own.
        ScopedEnv env(platform::kLanguageVariable, "en");
        Translator t;  // reads the platform layer's value
        EXPECT_STREQ(t.Translate("miExit"), "Exit..");
        EXPECT_EQ(ReadRegistryString("Language"), "en");
    }
    {
        ScopedEnv env(platform::kLanguageVariable, "pt-BR");
        Translator t;
        EXPECT_STREQ(t.Translate("miExit"), "Sair...");
    }
}

TEST(Translator, ProcessWideLookup) {
    // The language of the process-wide translator depends on the machine; the
    // lookups that do not depend on it are checked here.
    const char* mm = "mm";
    EXPECT_EQ(Translate(mm), mm);
    EXPECT_STREQ(Translate("ok"), "Ok");
    const char* save = Translate("save");
    EXPECT_TRUE(std::string_view(save) == "Save" || std::string_view(save) == "Salvar");
    // Compares addresses: a repeated lookup returns the same pointer.
    EXPECT_EQ(Translate("save"), save);
}

}  // namespace
