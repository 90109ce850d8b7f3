/*
 * Chooses between an English and a German text: while LanguageChoice is -1, LangText settles it
 * from the settings file or else from the user's Windows country code, and later calls reuse the
 * result.
 */
#include "Language.h"
#include "../core/ModuleState.h"
#include "Folders.h"
#include "SettingsFile.h"

#include <cstdlib>
#include <windows.h>

namespace brimlore {

namespace {

// Drops leading and trailing blanks and control characters.
std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

} // namespace

int GetCountryCode() {
    char code[4] = ""; // three digits at most, and the NUL
    if (!::GetLocaleInfoA(::GetUserDefaultLCID(), LOCALE_ICOUNTRY, code, sizeof code)) return 49;
    char* end = nullptr;
    long value = std::strtol(code, &end, 10);
    // Empty or partly numeric text gives 49 as well, so an unreadable country counts as German.
    return (end == code || *end) ? 49 : static_cast<int>(value);
}

// Telephone country codes of Switzerland, Austria, Germany and Luxembourg.
bool IsGermanCountry(int code) { return code == 41 || code == 43 || code == 49 || code == 352; }

std::string LangText(const char* english, const char* german) {
    if (LanguageChoice == -1) {
        std::string chosen =
            Trimmed(SettingsFile(GetSettingsFile()).ReadString("Brimlore", "Language", "-1"));
        // Any other value, the default "-1" included, leaves the choice to the country code.
        if (chosen == "0") LanguageChoice = 0;
        else if (chosen == "1") LanguageChoice = 1;
        if (LanguageChoice == -1) LanguageChoice = IsGermanCountry(GetCountryCode()) ? 1 : 0;
    }
    return LanguageChoice == 1 ? german : english;
}

} // namespace brimlore
