// A settings phase's reading of the file against the profile functions themselves: for files
// with every kind of line the functions parse in their own way, each read and each key listing
// that the phase answers from its one reading must be the functions' own answer.
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsPhase.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace brimlore;

namespace {

std::string ScratchFile(int n) {
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "phase-reading-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(n) + ".ini";
}

} // namespace

TEST(PhaseReading, AnswersEveryReadAndListingAsTheProfileFunctionsDo) {
    const std::string longValue(5000, 'v');
    static const char kWithNul[] = "[Google]\r\nKey=ab\0cd\r\nCaption=x\r\nURL\0=y\r\n";
    // clang-format off
    const std::string files[] = {
        "",
        "[Google]\r\nKey=113\r\nCaption=Google\r\n",
        "  [Google]  \r\n  Key  =   value with spaces   \r\n\tCaption\t=\t\"quoted\"\t\r\n",
        "[Google]\r\nKey=\"x\"\r\nCaption='y'\r\nURL=\"\r\nActive=\"\"\r\nURL1='x\"\r\nX= \"x\" \r\n",
        "[Google]\r\nKey=1\r\nKey=2\r\n[Google]\r\nCaption=second section\r\n[GOOGLE]\r\nURL=x\r\n",
        "[Google]\r\nKey\r\nKey=after a bare line\r\n;Caption=comment\r\nCaption\r\n=no name\r\n"
            "Active=\r\nURL =\r\n",
        "Key=before any section\r\n[Google]\r\n[Help]\r\nKey=h\r\n",
        "[Google\r\nKey=1\r\n[Help] trailing\r\nCaption=h\r\n[Google]]\r\nURL=u\r\n[]\r\nX=1\r\n",
        "[Google]\rKey=after a lone CR\r\n[Help]\nCaption=LF only\n\n\r\n[MSDN]\r\r\nKey=m",
        "[Google]\r\nCaption=Gr\xFC\xDF" "e\r\nK\xE9y=1\r\n\xA0Key\xA0=\xA0v\xA0\r\nURL=\x1A" "a\x1A\r\n",
        "[Gr\xFC\xDF]\r\n\xE9t\xE9=1\r\n[\xC4rger]\r\nK\xC9Y=2\r\n",
        std::string(kWithNul, sizeof kWithNul - 1),
        "[help]\r\ncaption=  \"My Help\"  \r\nKEY=0x70\r\nShift=-1\r\n[Google]\r\nURL=" + longValue +
            "\r\n",
    };
    // clang-format on
    const char* sections[] = {"Google",  "google",     "Help",    "MSDN",
                              "Missing", "GR\xDC\xDF", "\xE4RGER"};
    const char* keys[] = {"Key",    "KEY", "Caption", "URL",       "URL1",
                          "Active", "X",   "Missing", "\xC9T\xC9", "k\xE9y"};
    const char* fallbacks[] = {"~", "\n", "", "-1", "  x  ", "\"q\"", " ", "'a'  "};
    int n = 0;
    for (const std::string& text : files) {
        // A file of its own per case: the profile functions may keep a file they have read.
        const std::string path = ScratchFile(n++);
        std::ofstream(path, std::ios::binary) << text;
        SCOPED_TRACE(text);
        const SettingsFile file(path); // outside a phase: the profile functions answer
        SettingsPhase phase(path);
        phase.Read([&](SettingsFile& reading) {
            for (const char* section : sections)
                for (const char* key : keys) {
                    for (const char* fallback : fallbacks)
                        EXPECT_EQ(reading.ReadString(section, key, fallback),
                                  file.ReadString(section, key, fallback))
                            << section << "/" << key << " fallback \"" << fallback << "\"";
                    EXPECT_EQ(reading.ValueExists(section, key), file.ValueExists(section, key))
                        << section << "/" << key;
                }
        });
        ::DeleteFileA(path.c_str());
    }
}

// Inside a settings phase the reads come from the file as the phase's reading found it: a later
// change by someone else does not reach them, and the phase's own writes do.
TEST(PhaseReading, ReadsTheFileAsItsReadingFoundIt) {
    const std::string path = ScratchFile(2000);
    std::ofstream(path, std::ios::binary) << "[Google]\r\nKey=1\r\nCaption=mine\r\n";
    {
        SettingsPhase phase(path);
        phase.Read([&path](SettingsFile& settings) {
            EXPECT_EQ(settings.ReadString("Google", "Key", "~"), "1");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "[Google]\r\nKey=2\r\n";
            EXPECT_EQ(settings.ReadString("Google", "Key", "~"), "1");
            EXPECT_EQ(settings.ReadString("Google", "Caption", "~"), "mine");
            settings.WriteString("Google", "Caption", " \"new\" ");
            EXPECT_EQ(settings.ReadString("Google", "Caption", "~"), "new");
            EXPECT_TRUE(settings.ValueExists("Google", "Caption"));
            EXPECT_FALSE(settings.ValueExists("Google", "URL"));
        });
    }                                                                    // never committed
    EXPECT_EQ(SettingsFile(path).ReadString("Google", "Key", "~"), "2"); // the file's own again
    ::DeleteFileA(path.c_str());
}
