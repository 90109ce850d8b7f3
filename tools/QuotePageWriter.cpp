// quote-page.exe: the page that the quote window loads into its browser, made by the add-in's own
// page builder in the quote window's font (8 point Tahoma) and colours, for browsers outside
// Wine.
//
//   quote-page.exe SETTINGS_FILE PAGE_FILE
//       writes the page of the quote section of SETTINGS_FILE (its "Code" and "Caption", or
//       their defaults in the file's language, as the add-in starts); the file is only read.
//       For the demonstration.
//   quote-page.exe --defaults OUT_FOLDER HOST:PORT
//       writes OUT_FOLDER\english.html and german.html, the pages of both default snippets with
//       every host moved to HOST:PORT, and colors.txt, the two system colours the pages use. For
//       the browser test (tests/quote_page_test.sh).
//
// Exit status 0 when everything was written, 1 when it could not be, 2 on a bad command line.
#include "subsystems/quote/QuotePage.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

using namespace brimlore;

namespace {

std::string Page(const std::string& code, const std::string& title) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return BuildQuotePage(QuotePageTemplate(), code, title, kColorBtnFace, kColorWindowText,
                          "Tahoma", 8, now);
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "quote-page: cannot write %s\n", path.c_str());
    return bool(out);
}

int FromSettings(const char* settingsFile, const char* pageFile) {
    SettingsFile settings(settingsFile);
    DecideLanguage(settings);
    const std::string code =
        settings.ReadString("QuoteOfTheDay", "Code", DefaultQuoteCode().c_str());
    const std::string title =
        settings.ReadString("QuoteOfTheDay", "Caption", LangText(kQuoteCaption).c_str());
    return Write(pageFile, Page(code, title)) ? 0 : 1;
}

int Defaults(const std::string& out, const std::string& host) {
    const char* names[] = {"english.html", "german.html"};
    for (int language : {0, 1}) {
        SetLanguageChoice(language);
        std::string code = std::regex_replace(DefaultQuoteCode(), std::regex("http://[^/\"'>]+"),
                                              "http://" + host);
        for (size_t at = code.find("http://"); at != std::string::npos;
             at = code.find("http://", at + 1)) {
            if (code.compare(at + 7, host.size(), host) != 0) {
                std::fprintf(stderr, "quote-page: a host is left in the snippet: %s\n",
                             code.c_str());
                return 1;
            }
        }
        if (!Write(out + "\\" + names[language],
                   Page(code, language ? "Zitat des Tages" : "Quote of the Day")))
            return 1;
    }
    return Write(out + "\\colors.txt",
                 ColorToHtml(kColorBtnFace) + "\n" + ColorToHtml(kColorWindowText) + "\n")
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--defaults" && *argv[2] && *argv[3])
            return Defaults(argv[2], argv[3]);
        if (argc == 3 && argv[1][0] != '-') return FromSettings(argv[1], argv[2]);
        std::fputs("usage: quote-page.exe SETTINGS_FILE PAGE_FILE\n"
                   "       quote-page.exe --defaults OUT_FOLDER HOST:PORT\n",
                   stderr);
        return 2;
    } catch (...) {
        std::fputs("quote-page: the page could not be made\n", stderr);
        return 1;
    }
}
