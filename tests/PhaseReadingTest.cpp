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

namespace {

std::string Wide(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

} // namespace

// Files in every form the profile functions read in their own way: the start's reading of each
// must be theirs for every key the start asks about, and so must its answers after its own
// writes once they stand in the file.
TEST(PhaseReading, TheStartReadsEveryFormOfFileAsTheProfileFunctionsDo) {
    const std::string plain = "[Google]\r\nKey=120\r\nCaption=Suche\r\nURL=u\r\n";
    const std::string lf = "[Google]\nKey=120\nCaption=Suche\nURL=u\n";
    static const char kNul[] = "[Google]\r\nKey=1\0 2\r\nCap\0tion=x\r\nURL=\"\0\"\r\n";
    // clang-format off
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"ANSI", plain},
        {"ANSI, LF", lf},
        {"ANSI, lone CR", "[Google]\rKey=120\rCaption=Suche\r"},
        {"mixed line ends", "[Google]\r\nKey=120\nCaption=Suche\rURL=u\r\n"},
        {"a lone CR before a blank line", "[Google]\rKey=120\r\n\nCaption=Suche\r\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + plain},
        {"UTF-8 with its mark, beyond ASCII", "\xEF\xBB\xBF[Google]\r\nCaption=Gr\xC3\xBC\xC3\x9F\r\n"},
        {"UTF-8 without a mark, beyond ASCII", "[Google]\r\nCaption=Gr\xC3\xBC\xC3\x9F\r\n"},
        {"UTF-16 with its mark", "\xFF\xFE" + Wide(plain, false)},
        {"UTF-16 without a mark", Wide(plain, false)},
        {"UTF-16 without a mark, LF", Wide(lf, false)},
        {"UTF-16 big-endian with its mark", "\xFE\xFF" + Wide(plain, true)},
        {"UTF-16 big-endian without a mark", Wide(plain, true)},
        {"a section twice", "[Google]\r\nKey=1\r\n[google]\r\nKey=2\r\nCaption=c\r\n"},
        {"a key twice", "[Google]\r\nKey=1\r\nKEY=2\r\n"},
        {"names beyond ASCII", "[\xC4]\r\n\xE9=1\r\n[\xE4]\r\n\xC9=2\r\n"},
        {"quotes", "[Google]\r\nKey=\"1\"\r\nCaption=' c '\r\nURL=\"u'\r\n"},
        {"NUL bytes", std::string(kNul, sizeof kNul - 1)},
        {"control characters around", "[Google]\r\n\x01Key\x01=\x01" "1\x01\r\n\x1A" "Caption=\x1A" "c\x1A\r\n"},
        {"a key without =", "[Google]\r\nKey\r\nCaption=c\r\n"},
        {"blanks around names and values", "[Google]\r\nKey = 120 \r\n Caption\t=\tc\r\nURL=  u  \r\n"},
        {"empty values and one of blanks", "[Google]\r\nKey=\r\nCaption=   \r\nURL=u\r\n"},
        {"a line without a name before the keys", "[Google]\r\n=x\r\nKey=1\r\nCaption=c\r\n"},
        {"a section name with blanks", "[ Google ]\r\nKey=1\r\n[Other]\r\nCaption=c\r\n"},
        {"keys before any section", "Key=1\r\n[Google]\r\nCaption=c\r\n"},
        {"a comment like a key", "[Google]\r\n;Key=1\r\n# Caption=c\r\nURL=u\r\n"},
    };
    // clang-format on
    const char* sections[] = {"Google", "GOOGLE", "\xC4", "\xE4"};
    const char* keys[] = {"Key", "Caption", "URL", "\xE9", "\xC9"};
    int n = 100, disagree = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ScratchFile(n++);
        std::ofstream(path, std::ios::binary) << c.file;
        // What the start reads, against what every later reader reads of the file as the start
        // leaves it (a UTF-16 file without its mark gains it).
        std::vector<std::pair<std::string, bool>> read;
        {
            SettingsPhase phase(path);
            phase.Read([&](SettingsFile& reading) {
                for (const char* section : sections)
                    for (const char* key : keys)
                        read.emplace_back(reading.ReadString(section, key, "~"),
                                          reading.ValueExists(section, key));
            });
            phase.Commit();
        }
        const SettingsFile file(path);
        bool same = true;
        size_t at = 0;
        for (const char* section : sections)
            for (const char* key : keys) {
                const bool agrees = read[at].first == file.ReadString(section, key, "~") &&
                                    read[at].second == file.ValueExists(section, key);
                EXPECT_TRUE(agrees) << section << "/" << key << ": \"" << read[at].first << "\"";
                same &= agrees;
                ++at;
            }
        disagree += same ? 0 : 1;
        ::DeleteFileA(path.c_str());
    }
    std::printf("the start's reading against the profile functions: %d of %zu files disagree\n",
                disagree, std::size(cases));
}

// A key written in the phase and read back under another case of its name: the phase answers
// what the profile functions answer once the write stands in the file.
TEST(PhaseReading, AWrittenKeyReadsUnderEveryCaseAsTheProfileFunctionsReadIt) {
    const std::string path = ScratchFile(300);
    std::ofstream(path, std::ios::binary) << "[S]\r\n";
    std::string during[2];
    {
        SettingsPhase phase(path);
        phase.Read([&](SettingsFile& settings) {
            settings.WriteString("S", "\xC4", "1");
            settings.WriteString("s", "k", "2");
            during[0] = settings.ReadString("S", "\xE4", "~");
            during[1] = settings.ReadString("S", "K", "~");
        });
        phase.Commit();
    }
    const SettingsFile file(path);
    EXPECT_EQ(during[0], file.ReadString("S", "\xE4", "~"));
    EXPECT_EQ(during[1], file.ReadString("S", "K", "~"));
    EXPECT_EQ(file.ReadString("S", "\xC4", "~"), "1");
    ::DeleteFileA(path.c_str());
}
