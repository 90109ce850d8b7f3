/*
 * Keeps one language choice for the process and picks texts by it. The first DecideLanguage or
 * LangText call fixes the choice, so DecideLanguage must run before any text is fetched for the
 * setting to count.
 */
#include "Language.h"
#include "base/Helpers.h"

#include <windows.h>
#include <cstdlib>

namespace brimlore {

int GetCountryCode() {
    char code[4] = ""; // three digits at most, and the NUL
    if (!::GetLocaleInfoA(::GetUserDefaultLCID(), LOCALE_ICOUNTRY, code, sizeof code)) return 49;
    char* end = nullptr;
    long value = std::strtol(code, &end, 10);
    // Text without digits, or with anything after them, counts as unreadable and gives 49.
    return (end == code || *end) ? 49 : static_cast<int>(value);
}

bool IsGermanCountry(int code) {
    return code == 41 || code == 43 || code == 49 || code == 352;
}

namespace {

// The process's language, once decided: -1 undecided, 0 English, 1 German.
int languageChoice = -1;

} // namespace

void DecideLanguage(const SettingsFile& settings) {
    if (languageChoice != -1) return;
    // A missing entry reads as "-1", which matches neither choice and so falls through to the
    // locale.
    std::string chosen = TrimBlanks(settings.ReadString("Brimlore", "Language", "-1"));
    if (chosen == "0")
        languageChoice = 0;
    else if (chosen == "1")
        languageChoice = 1;
    else
        languageChoice = IsGermanCountry(GetCountryCode()) ? 1 : 0;
}

void SetLanguageChoice(int choice) {
    languageChoice = choice;
}

std::string LangText(const char* english, const char* german) {
    if (languageChoice == -1) languageChoice = IsGermanCountry(GetCountryCode()) ? 1 : 0;
    return languageChoice == 1 ? german : english;
}

} // namespace brimlore
