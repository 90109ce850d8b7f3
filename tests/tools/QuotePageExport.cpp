// Writes the quote pages of both default snippets, their hosts moved to a loopback quote
// service, and the two system colours the pages use, for the browser test
// (tests/quote_page_test.sh):
//   quote-page-export.exe OUT_FOLDER HOST:PORT
// writes OUT_FOLDER\english.html, german.html and colors.txt; exit code 1 on failure.
#include "subsystems/quote/QuotePage.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/Sections.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

using namespace brimlore;

int main(int argc, char** argv) {
    if (argc != 3 || !*argv[1] || !*argv[2]) {
        std::fprintf(stderr, "usage: quote-page-export OUT_FOLDER HOST:PORT\n");
        return 1;
    }
    const std::string out = argv[1], host = argv[2];
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const char* names[] = {"english.html", "german.html"};
    for (int language : {0, 1}) {
        SetLanguageChoice(language);
        // Every host of the default snippet becomes the loopback service.
        std::string code = std::regex_replace(DefaultQuoteCode(), std::regex("http://[^/\"'>]+"),
                                              "http://" + host);
        for (size_t at = code.find("http://"); at != std::string::npos;
             at = code.find("http://", at + 1)) {
            if (code.compare(at + 7, host.size(), host) != 0) {
                std::fprintf(stderr, "a host is left in the snippet: %s\n", code.c_str());
                return 1;
            }
        }
        std::string page = BuildQuotePage(QuotePageTemplate(), code,
                                          language ? "Zitat des Tages" : "Quote of the Day",
                                          kColorBtnFace, kColorWindowText, "Tahoma", 8, now);
        std::ofstream file(out + "\\" + names[language], std::ios::binary);
        file << page;
        if (!file.good()) {
            std::fprintf(stderr, "cannot write %s\\%s\n", out.c_str(), names[language]);
            return 1;
        }
    }
    std::ofstream colors(out + "\\colors.txt", std::ios::binary);
    colors << ColorToHtml(kColorBtnFace) << "\n" << ColorToHtml(kColorWindowText) << "\n";
    return colors.good() ? 0 : 1;
}
