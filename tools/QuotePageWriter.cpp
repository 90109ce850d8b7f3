// quote-page.exe SETTINGS_FILE PAGE_FILE: writes the page that the quote window loads into its
// browser, made by the add-in's own page builder from the quote section of SETTINGS_FILE (its
// "Code" and "Caption", or their defaults) in the quote window's font and colours. The settings
// file is only read. For the demonstration, which renders the page in a browser outside Wine.
// Exit status 0 when the page was written, 1 when it could not be, 2 on a bad command line.
#include "subsystems/quote/QuotePage.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"

#include <cstdio>
#include <fstream>

using namespace brimlore;

int main(int argc, char** argv) {
    try {
        if (argc != 3) {
            std::fputs("usage: quote-page.exe SETTINGS_FILE PAGE_FILE\n", stderr);
            return 2;
        }
        SettingsFile settings(argv[1]);
        DecideLanguage(settings); // the defaults in the file's language, as the add-in starts
        const std::string code =
            settings.ReadString("QuoteOfTheDay", "Code", DefaultQuoteCode().c_str());
        const std::string title =
            settings.ReadString("QuoteOfTheDay", "Caption", LangText(kQuoteCaption).c_str());
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        // The quote window's dialog font: 8 point Tahoma.
        std::string page = BuildQuotePage(QuotePageTemplate(), code, title, kColorBtnFace,
                                          kColorWindowText, "Tahoma", 8, now);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        if (!out) {
            std::fprintf(stderr, "quote-page: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    } catch (...) {
        std::fputs("quote-page: the page could not be made\n", stderr);
        return 1;
    }
}
