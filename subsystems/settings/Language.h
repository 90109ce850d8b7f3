// English or German: decided once per loaded library, when the expert is constructed, from the
// setting Language, or else from the country of the user's locale.
#pragma once

#include "SettingsFile.h"

#include <string>

namespace brimlore {

// An English and a German form of one text, as ANSI (Windows-1252) bytes.
struct TextPair {
    const char* english;
    const char* german;
};

// The telephone country code of the user's default locale; 49 when it cannot be read.
int GetCountryCode();
// Decides the language from "Language" of section "Brimlore" (0 English, 1 German, anything
// else the locale's); once decided, later calls change nothing. Only reads the file.
void DecideLanguage(const SettingsFile& settings);
// Sets the choice outright: -1 undecided, 0 English, 1 German (for tests and tools).
void SetLanguageChoice(int choice);

// The text of the chosen language; undecided, the locale's language is chosen (no file is read).
std::string LangText(const char* english, const char* german);
inline std::string LangText(const TextPair& pair) {
    return LangText(pair.english, pair.german);
}

// Whether a country code is one of the German-speaking countries' (41, 43, 49, 352).
bool IsGermanCountry(int code);

// The texts the add-in shows or writes as defaults.
inline constexpr TextPair kHelpCaption{"&Brimlore", "Brimlore"};
inline constexpr TextPair kQuoteCaption{"Quote of the Day", "Zitat des Tages"};
inline constexpr TextPair kWaitMessage{"please wait...", "bitte warten..."};
inline constexpr TextPair kOnlyOnceText{"show only once on day", "Nur einmal am Tag anzeigen"};
inline constexpr TextPair kDialogCaption{"Brimlore", "Brimlore"};
inline constexpr TextPair kSelectHelpFile{"Select Helpfile", "Hilfedatei ausw\xE4hlen"};
inline constexpr TextPair kHelpFilesFilter{"Help-files", "Hilfe-Dateien"};
inline constexpr TextPair kOpenTitle{"Open", "\xD6"
                                             "ffnen"};

} // namespace brimlore
