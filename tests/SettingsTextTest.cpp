// The settings text in memory against the profile functions themselves: the comment lines, what a
// read finds, what a write leaves, and the check that refuses a text that loses a line.
#include "subsystems/settings/ProfileText.h"
#include "subsystems/settings/Sections.h"
#include "tests/support/SettingsFixture.h"

#include <gtest/gtest.h>
#include <optional>

using namespace brimlore;
using namespace settings_test;

// Each row holds the bytes of a whole settings file and the text WithSettingsComments must return
// for it. The rows fix two rules: the added lines take the line end the file already uses, and any
// line that starts with a semicolon, whichever break comes before it, means nothing is added. An
// empty file gets CR LF.
TEST(SettingsComments, AppendedAfterEveryKindOfLineBreakUnlessTheFileHasComments) {
    const std::string comments = ";Caption = Caption for Menuitem\r\n"
                                 ";Key = virtual key (example: F1=112)\r\n"
                                 ";Shift = ssShift=1, ssAlt=2, ssCtrl=4\r\n"
                                 ";URL = URL for the website, [Topic] will be replaced by the "
                                 "searchtopic\r\n";
    // The lines with another line end.
    auto ends = [](const std::string& lines, const std::string& end) {
        std::string out;
        // Copies one line per round and puts the new end after it. Every line in `lines`, the last
        // included, must end in CR LF, so that the search succeeds and `at` stops exactly at the
        // size: "a\r\nb\r\n" is cut at 0 and 3, and the loop ends at 6.
        for (size_t at = 0, next; at < lines.size(); at = next + 2) {
            next = lines.find("\r\n", at);
            out += lines.substr(at, next - at) + end;
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string file;
        // Having no value differs from returning the file unchanged: it says that there is nothing
        // to add. A last line without a break is ended first, with CR LF where the file has both
        // CR LF and a lone CR.
        std::optional<std::string> expected; // nullopt: no comments added
    } cases[] = {
        {"empty", "", comments},
        {"CR LF", "[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n" + comments},
        {"no break at the end", "[A]\r\nx=1", "[A]\r\nx=1\r\n" + comments},
        {"lone LF, kept", "[A]\nx=1\n", "[A]\nx=1\n" + ends(comments, "\n")},
        {"lone CR, kept", "[A]\rx=1\r", "[A]\rx=1\r" + ends(comments, "\r")},
        {"CR LF then a lone CR: an empty line", "[A]\r\n\rx=1", "[A]\r\n\rx=1\r\n" + comments},
        {"a comment after a lone CR", "[A]\r;mine\r\n", std::nullopt},
        {"a comment after a lone LF", "[A]\n;mine", std::nullopt},
        {"a comment first", ";mine\r\n[A]\r\n", std::nullopt},
        {"a semicolon inside a line", "[A]\r\nx=1;2\r\n", "[A]\r\nx=1;2\r\n" + comments},
        {"UTF-16 with a lone CR", Utf16("[A]\rx=1"), Utf16("[A]\rx=1\r" + ends(comments, "\r"))},
        {"UTF-16 with a comment", Utf16("[A]\r;mine"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithSettingsComments(c.file), c.expected) << c.name;
}

// The line editor against the profile functions themselves: what it reads of a file is what
// they read, and a file it writes a key into reads, through them, as the file they write.
TEST(SettingsText, ReadsAndWritesAKeyAsTheProfileFunctionsDo) {
    // `file` is the starting content, and the other three are the one write made to it by both
    // sides. No expected result is stored, because the profile functions supply it when the test
    // runs.
    struct Case {
        const char* name;
        // A std::string, since some files contain NUL bytes. The row with NULs passes its length,
        // 20, because a plain literal would end at the first NUL, after 8 bytes.
        std::string file;
        const char *section, *key, *value;
    } cases[] = {
        {"a plain key", "[A]\r\nx=1\r\n", "A", "x", "2"},
        {"a new key before a blank line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3"},
        {"names in any case, blanks around", "[a]\r\n  X  =  1  \r\n", "A", "x", "5"},
        {"a section twice", "[A]\r\nx=1\r\n[A]\r\nx=2\r\ny=3\r\n", "A", "y", "4"},
        {"a key twice", "[A]\r\nx=1\r\nx=2\r\n", "A", "x", "9"},
        {"a comment with =", "[A]\r\n;x=1\r\n", "A", "x", "2"},
        {"a key without =", "[A]\r\nx\r\ny=1\r\n", "A", "x", "1"},
        {"text after the section's ]", "[A] junk\r\nx=1\r\n", "A", "y", "1"},
        {"blanks inside the brackets", "[ A ]\r\nx=1\r\n", "A", "x", "2"},
        {"a header without ]", "[A\r\nx=1\r\n[B]\r\ny=1\r\n", "B", "z", "2"},
        {"LF line ends", "[A]\nx=1\n[B]\ny=2\n", "B", "z", "1"},
        {"a lone CR inside a line", "[A]\rx=1\r\n[B]\r\ny=1\r\n", "A", "x", "2"},
        {"quoted values", "[A]\r\nx=\"q\"\r\ny='r'\r\nz=\"s\r\n", "A", "x", "\"t\""},
        {"blanks around a value written", "[A]\r\n", "A", "x", "  v  "},
        {"a new section after a last line without its end", "[A]\r\nx=1", "B", "y", "2"},
        {"an empty file", "", "A", "x", "1"},
        {"keys before any section", "x=1\r\n[A]\r\ny=2\r\n", "A", "x", "3"},
        {"the same value again", "[A]\r\nx = 1\r\n", "A", "x", "1"},
        {"= inside a value", "[A]\r\nx=a=b\r\n", "A", "y", "c=d"},
        {"tabs around", "[A]\r\n\tx\t=\t1\t\r\n", "A", "x", "7"},
        {"UTF-16", Utf16("[A]\r\nx=1\r\n"), "A", "y", "2"},
        {"a value and a name that end at a NUL", std::string("[A]\r\nx=1\0 2\r\ny\0z=3\r\n", 20),
         "A", "z", "4"},
        {"a line with an empty name ends the listing", "[A]\r\nx=1\r\n=v\r\ny=2\r\n", "A", "z",
         "3"},
        {"a key without = listed by a later line", "[A]\r\nx\r\nx=1\r\ny\r\n", "A", "z", "1"},
        {"a lone CR first, then a blank line of a lone LF", "[A]\rx=1\r\n\n[B]\r\ny=2\r\n", "A",
         "z", "3"},
        {"names with letters beyond ASCII in another case", "[\xE4]\r\n\xC9=1\r\n", "\xC4", "\xE9",
         "2"},
        {"a new key beside one beyond ASCII", "[\xC4]\r\n\xE9=1\r\n", "\xE4", "\xF6", "3"},
    };
    // Every file is read at all nine pairs, not just at the key its row writes, so a write that
    // disturbs a neighbouring key or section shows up. The last four pairs name letters beyond
    // ASCII in both cases, such as \xC9 and \xE9.
    const char* probes[][2] = {{"A", "x"},       {"A", "y"},       {"A", "z"},
                               {"B", "y"},       {"B", "z"},       {"\xC4", "\xE9"},
                               {"\xE4", "\xC9"}, {"\xC4", "\xD6"}, {"\xE4", "\xF6"}};
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    // Numbers the scratch files, so that no case reads a path an earlier case used: the first gets
    // profile-1-read.ini, profile-1-theirs.ini and profile-1-ours.ini.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(temp) + "profile-" + std::to_string(++n);
        // The first copy is only read, the second is changed by the profile functions, and the
        // third receives the bytes ProfileText produces.
        const std::string original = base + "-read.ini", theirs = base + "-theirs.ini",
                          ours = base + "-ours.ini";
        WriteBytesTo(original, c.file);
        WriteBytesTo(theirs, c.file);
        ProfileText text = ProfileText::Parse(c.file);
        for (auto& probe : probes) {
            // Value gives no value for an absent key. The marker makes that comparable with
            // ProfileRead's answer, and keeps an absent key apart from one that is present but
            // empty.
            EXPECT_EQ(text.Value(probe[0], probe[1]).value_or("<absent>"),
                      ProfileRead(original, probe[0], probe[1]))
                << probe[0] << "/" << probe[1];
            // Checked apart from the value, because being listed and being readable are separate
            // questions: a key without = or one behind a line with an empty name can answer them
            // differently.
            EXPECT_EQ(text.HasKey(probe[0], probe[1]),
                      ProfileListsKey(original, probe[0], probe[1]))
                << probe[0] << "/" << probe[1];
        }
        // Without this write there is nothing to compare with, so a failure ends the test. The
        // call with three null names after it asks the system to flush its cached copy of the
        // file.
        ASSERT_TRUE(::WritePrivateProfileStringA(c.section, c.key, c.value, theirs.c_str()));
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());
        // Edits a copy, since `text` must remain the state before the write for KeepsTheFile
        // below.
        ProfileText written = text;
        written.Set(c.section, c.key, c.value);
        // Judged on the bytes, as they will stand in the file.
        EXPECT_TRUE(
            KeepsTheFile(text, ProfileText::Parse(written.Bytes()), {{c.section, c.key, c.value}}));
        WriteBytesTo(ours, written.Bytes());
        // Both results are read through the profile functions and not compared byte for byte. The
        // two files may be laid out differently, but every probe must give the same answer, and a
        // misreading in ProfileText cannot hide itself here.
        for (auto& probe : probes)
            EXPECT_EQ(ProfileRead(ours, probe[0], probe[1]),
                      ProfileRead(theirs, probe[0], probe[1]))
                << probe[0] << "/" << probe[1];
        for (const std::string& path : {original, theirs, ours})
            ::DeleteFileA(path.c_str());
    }
}

// An absent key reads as its fallback the way the profile functions give it back.
TEST(SettingsText, AnAbsentKeyReadsAsTheProfileFunctionsGiveItsFallback) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "profile-fallback.ini";
    // Section A exists but has no y, so each read below has to return its fallback.
    WriteBytesTo(path, "[A]\r\nx=1\r\n");
    for (const char* fallback : {"~", "", " ", "   ", "  x  ", "x\t", "\t ", "\n", "\"q\"", "'a'  ",
                                 " \"q\" ", "\"", "''", "\"a'", "\"\"\"\"", "'x"}) {
        // The longest fallback has five characters, so no answer is cut short by the buffer.
        char value[64];
        // The count returned leaves out the closing NUL, so it is the exact length of the answer,
        // trailing blanks included.
        DWORD n = ::GetPrivateProfileStringA("A", "y", fallback, value, sizeof value, path.c_str());
        EXPECT_EQ(FallbackReadOf(fallback), std::string(value, n)) << "\"" << fallback << "\"";
    }
    ::DeleteFileA(path.c_str());
}

// Takes one correct edit and damages it in a different way per row. KeepsTheFile must accept the
// edit itself and lines added after it, and refuse the rest.
TEST(SettingsText, TheCheckRefusesEveryTextThatLosesALine) {
    // Mixes a comment containing =, a blank line and a last line ending in a lone LF, so that a
    // check which tidied blanks or line ends would be caught.
    const std::string file = "; mine = notes\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\n";
    const ProfileText before = ProfileText::Parse(file);
    // One write replaces a key that exists, the other adds a new one, so both kinds of change must
    // be allowed for.
    const std::vector<ProfileWrite> writes = {{"A", "x", "5"}, {"B", "z", "6"}};
    ProfileText edited = before;
    for (const ProfileWrite& w : writes)
        edited.Set(w.section, w.key, w.value);
    const std::string good = edited.Bytes();
    struct Case {
        const char* name;
        // Built by cutting and joining the good text. The old file has 37 bytes, so the row cut at
        // that size is no shorter than the original and a comparison of sizes would pass it. The
        // blank-line row drops two of four adjacent break bytes, which leaves the line before it
        // properly ended.
        std::string after;
        bool keeps;
    } cases[] = {
        {"the keys written", good, true},
        {"lines added after", good + ";more\r\n", true},
        {"cut short", good.substr(0, good.size() - 5), false},
        {"cut at the first byte past the old size", good.substr(0, file.size()), false},
        {"a comment rewritten", "; mine=notes\r\n" + good.substr(good.find("[A]")), false},
        {"a blank line gone",
         good.substr(0, good.find("\r\n\r\n")) + good.substr(good.find("\r\n\r\n") + 2), false},
        {"a line end changed",
         good.substr(0, good.find("y=2\n")) + "y=2\r\n" + good.substr(good.find("y=2\n") + 4),
         false},
        {"a key's value missing", file, false},
        {"as UTF-16", Utf16(good), false},
    };
    // `before` and `writes` stay the same for all rows, so only the text after the edit decides
    // the answer.
    for (const Case& c : cases)
        EXPECT_EQ(KeepsTheFile(before, ProfileText::Parse(c.after), writes), c.keeps) << c.name;
}
