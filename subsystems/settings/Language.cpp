#include "Language.h"
#include "base/Helpers.h"
#include "base/ModuleState.h"
#include "Folders.h"
#include "SettingsFile.h"

#include <cstdlib>
#include <windows.h>

namespace brimlore {

int GetCountryCode() {
    char code[4] = ""; // three digits at most, and the NUL
    if (!::GetLocaleInfoA(::GetUserDefaultLCID(), LOCALE_ICOUNTRY, code, sizeof code)) return 49;
    char* end = nullptr;
    long value = std::strtol(code, &end, 10);
    return (end == code || *end) ? 49 : static_cast<int>(value);
}

bool IsGermanCountry(int code) { return code == 41 || code == 43 || code == 49 || code == 352; }

std::string LangText(const char* english, const char* german) {
    if (LanguageChoice == -1) {
        std::string chosen =
            TrimBlanks(SettingsFile(GetSettingsFile()).ReadString("Brimlore", "Language", "-1"));
        if (chosen == "0") LanguageChoice = 0;
        else if (chosen == "1") LanguageChoice = 1;
        if (LanguageChoice == -1) LanguageChoice = IsGermanCountry(GetCountryCode()) ? 1 : 0;
    }
    return LanguageChoice == 1 ? german : english;
}

} // namespace brimlore
