// The lookups: the viewer's command line and the search addresses as tables, and end to end
// through the IDE in script mode, with the help viewer and the browser replaced by a recorder
// that notes how the shell started it.
#include "base/UniqueHandle.h"
#include "subsystems/lookup/OldHelp.h"
#include "subsystems/lookup/WebSearch.h"
#include "tests/support/TestSupport.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <shellapi.h>
#include <shlobj.h>
#include <sstream>

using brimlore::ReplaceTopic;
using brimlore::ViewerParameters;

// The longest web address the add-in hands to Windows' shell, as shipped.
constexpr size_t kMaxAddressLength = 2083;
// Wine's shell builds the browser's command line in 1,024 characters, its end included: of a
// browser command `"PROGRAM" "%1"` the address gets what the rest leaves (measured: with the
// recorder's 51-character command an address of 974 characters arrives whole, one of 975 cut,
// and one of 990 crashes the program that asked).
size_t WineAddressBound(const std::string& command) {
    return 1023 - (command.size() - 2);
}
// The longest keyword handed to the help viewer (the help index's limit), as shipped.
constexpr size_t kMaxViewerKeyword = 255;

TEST(LookupTexts, ViewerParameters) {
    struct Case {
        const char *topic, *path, *expected;
    } cases[] = {
        {"TStringList", "C:\\D7\\Help\\d7.hlp", "-k TStringList C:\\D7\\Help\\d7.hlp"},
        {"TStringList", "C:\\Program Files\\D7\\Help\\d7.hlp",
         "-k TStringList \"C:\\Program Files\\D7\\Help\\d7.hlp\""},
        {"", "C:\\D7\\Help\\d7.hlp", "C:\\D7\\Help\\d7.hlp"},
        {"  \tFoo \r\n", " C:\\d7.hlp\t", "-k Foo C:\\d7.hlp"},
        {"Foo Bar", "C:\\d7.hlp", "-k Foo Bar C:\\d7.hlp"},
        {" \r\n ", "C:\\d7.hlp", "C:\\d7.hlp"},
        // Quotes in the topic would swallow the path into the keyword: they are dropped.
        {"\" /x", "C:\\d7.hlp", "-k /x C:\\d7.hlp"},
        {"\" /x", "C:\\My Help\\d7.hlp", "-k /x \"C:\\My Help\\d7.hlp\""},
        {"a\"\"b\"", "C:\\d7.hlp", "-k ab C:\\d7.hlp"},
        {"\"", "C:\\d7.hlp", "C:\\d7.hlp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewerParameters(c.topic, c.path), c.expected);
}

TEST(LookupTexts, ViewerKeywordIsBoundedAndThePathStaysLast) {
    const std::string word(40000, 'W');
    const std::string at255 = std::string(254, 'a') + " b"; // a blank where the cut falls
    struct Case {
        const char* name;
        std::string topic;
        std::string keyword; // the arguments between "-k" and the path, joined by blanks
    } cases[] = {
        {"a 40,000-character word", word, std::string(255, 'W')},
        {"a NUL inside the word", std::string("Foo\0Bar", 7), "FooBar"},
        {"only a NUL", std::string("\0", 1), ""},
        {"control characters inside",
         "a\x01\x1F\x7F"
         "b\tc\r\nd",
         "abcd"},
        {"255 characters exactly", std::string(255, 'x'), std::string(255, 'x')},
        {"a cut that ends in a blank", at255, std::string(254, 'a')},
        {"quotes and a NUL before an option", std::string("\"\0 /x", 5), "/x"},
    };
    for (const char* path : {"C:\\D7\\Help\\d7.hlp", "C:\\Program Files\\D7\\d7.hlp"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + path);
            const std::string parameters = ViewerParameters(c.topic, path);
            EXPECT_EQ(parameters.find('\0'), std::string::npos);
            std::string line = "winhlp32.exe " + parameters;
            std::wstring wide(line.begin(), line.end());
            int n = 0;
            LPWSTR* argv = ::CommandLineToArgvW(wide.c_str(), &n);
            ASSERT_NE(argv, nullptr);
            std::vector<std::string> args;
            for (int i = 1; i < n; ++i)
                args.emplace_back(argv[i], argv[i] + lstrlenW(argv[i]));
            ::LocalFree(argv);
            ASSERT_FALSE(args.empty());
            EXPECT_EQ(args.back(), path);
            std::string keyword;
            if (!c.keyword.empty()) {
                ASSERT_GE(args.size(), 3u);
                EXPECT_EQ(args.front(), "-k");
                for (size_t k = 1; k + 1 < args.size(); ++k)
                    keyword += (k > 1 ? " " : "") + args[k];
            } else {
                EXPECT_EQ(args.size(), 1u);
            }
            EXPECT_EQ(keyword, c.keyword);
            EXPECT_LE(keyword.size(), kMaxViewerKeyword);
        }
    }
}

TEST(LookupTexts, ReplaceTopic) {
    struct Case {
        const char *address, *topic, *expected;
    } cases[] = {
        {"http://www.google.com/search?hl=en&q=%2BDelphi+%2B[Topic]&meta=", "TStringList",
         "http://www.google.com/search?hl=en&q=%2BDelphi+%2BTStringList&meta="},
        {"http://x/?a=[TOPIC]&b=[topic]", "Foo", "http://x/?a=Foo&b=Foo"},
        {"http://x/?q=[tOpIc", "Foo", "http://x/?q=[tOpIc"},
        {"http://x/static", "Foo", "http://x/static"},
        // The topic goes in as a query value: what an address or the shell would read as its
        // own is encoded; the unreserved characters and the marks no parser reads are not, nor
        // bytes from 0x80.
        {"http://x/?q=[Topic]", " a&b \"c\"\r\nd ", "http://x/?q=%20a%26b%20%22c%22%0D%0Ad%20"},
        {"http://x/?q=[Topic]", "C++ & #1 ?x=1", "http://x/?q=C%2B%2B%20%26%20%231%20%3Fx%3D1"},
        {"http://x/?q=[Topic]", "x\" --flag \"y", "http://x/?q=x%22%20--flag%20%22y"},
        {"http://x/?q=[Topic]", "%PATH%", "http://x/?q=%25PATH%25"},
        {"http://x/?q=[Topic]", "a\\/b;c,d:e@f$g", "http://x/?q=a%5C%2Fb%3Bc%2Cd%3Ae%40f%24g"},
        {"http://x/?q=[Topic]", "Az09-._~!'()*", "http://x/?q=Az09-._~!'()*"},
        {"http://x/?q=[Topic]", "<a>[b]{c}|^`", "http://x/?q=%3Ca%3E%5Bb%5D%7Bc%7D%7C%5E%60"},
        {"http://x/?q=[Topic]", "\x01\x1F\x7F \x80\xE4\xFF",
         "http://x/?q=%01%1F%7F%20\x80\xE4\xFF"},
        {"http://x/%2B[Topic]", "%2B", "http://x/%2B%252B"}, // the address's own escapes stay
        {"http://www.delphipraxis.net/forum/index.php", "", "http://www.delphipraxis.net/"},
        {"http://www.delphipraxis.net", "", "http://www.delphipraxis.net"},
        {"http://host/", "", "http://host/"},
        {"no-scheme/path", "", "no-scheme/path"},
        {"", "", ""},
        {"", "Foo", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceTopic(c.address, c.topic), c.expected) << c.address << " / " << c.topic;
}

TEST(LookupTexts, ReplaceTopicCutsLongTopicsToTheLongestAddressThatFits) {
    const std::string base = "http://x/?q=";
    struct Case {
        const char* name;
        std::string address, topic, expected;
    } cases[] = {
        {"just fits", base + "[Topic]", std::string(kMaxAddressLength - base.size(), 'a'),
         base + std::string(kMaxAddressLength - base.size(), 'a')},
        {"one too many", base + "[Topic]", std::string(kMaxAddressLength - base.size() + 1, 'a'),
         base + std::string(kMaxAddressLength - base.size(), 'a')},
        {"a string constant of 100000", base + "[Topic]", std::string(100000, 'b'),
         base + std::string(kMaxAddressLength - base.size(), 'b')},
        // An escape is never cut in half: "%22" goes whole or not at all.
        {"escapes", base + "[Topic]", std::string(kMaxAddressLength, '"'),
         base +
             [&] {
                 std::string e;
                 while (base.size() + e.size() + 3 <= kMaxAddressLength)
                     e += "%22";
                 return e;
             }()},
        // A blank takes three characters too.
        {"blanks", base + "[Topic]", std::string(kMaxAddressLength, ' '),
         base +
             [&] {
                 std::string e;
                 while (base.size() + e.size() + 3 <= kMaxAddressLength)
                     e += "%20";
                 return e;
             }()},
        {"twice", "http://x/?a=[Topic]&b=[Topic]", std::string(3000, 'c'),
         "http://x/?a=" + std::string((kMaxAddressLength - 15) / 2, 'c') +
             "&b=" + std::string((kMaxAddressLength - 15) / 2, 'c')},
        {"an address too long by itself", "http://x/" + std::string(2100, 'p') + "?q=[Topic]", "d",
         "http://x/" + std::string(2100, 'p') + "?q="},
    };
    for (const Case& c : cases) {
        std::string url = ReplaceTopic(c.address, c.topic);
        EXPECT_EQ(url, c.expected) << c.name;
    }
}

TEST(LookupTexts, ALongTopicIsCutOnACharacterBoundaryOfADoubleByteCodePage) {
    // Shift-JIS: 0x82 0xA0 is a hiragana, 0x83 0x5C a katakana whose trail byte is the ASCII
    // backslash. A cut by bytes would leave a lead byte without its trail; encoding the trail
    // byte alone would break the character.
    constexpr UINT kShiftJis = 932;
    ASSERT_TRUE(::IsDBCSLeadByteEx(kShiftJis, 0x82) && ::IsDBCSLeadByteEx(kShiftJis, 0x83));
    ASSERT_FALSE(::IsDBCSLeadByteEx(kShiftJis, 'a'));
    const std::string base = "http://xy/?q=";
    const size_t room = kMaxAddressLength - base.size(); // even
    auto times = [](const std::string& piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string topic, expected; // the topic as it stands in the address
    } cases[] = {
        {"1,200 characters, an odd byte before them", "a" + times("\x82\xA0", 1200),
         "a" + times("\x82\xA0", (room - 1) / 2)},
        {"trail bytes that are backslashes", times("\x83\x5C", 1200), times("\x83\x5C", room / 2)},
        {"an escape where the last character would go", times("\x82\xA0", room / 2 - 1) + "&",
         times("\x82\xA0", room / 2 - 1)},
        {"a lead byte at the very end", "b\x82", "b\x82"},
    };
    for (const Case& c : cases) {
        std::string url = ReplaceTopic(base + "[Topic]", c.topic, kShiftJis);
        EXPECT_LE(url.size(), kMaxAddressLength) << c.name;
        EXPECT_EQ(url, base + c.expected) << c.name;
    }
}

TEST(LookupTexts, TheShellsBoundForAnAddress) {
    const std::string recorder = "\"Z:\\work\\build\\bin\\shell-recorder.exe\" \"%1\"";
    struct Case {
        const char* name;
        bool wine;
        std::string command;
        size_t bound;
    } cases[] = {
        {"Windows, whatever the browser", false, std::string(3000, 'x'), kMaxAddressLength},
        {"Wine, the recorder", true, recorder, WineAddressBound(recorder)},
        {"Wine, a browser that takes %1 bare", true, "winebrowser.exe -nohome %1", 1023 - 24},
        {"Wine, a command without %1", true, "browser.exe", 1023 - 12},
        {"Wine, a command that leaves no room", true, std::string(1100, 'x') + " %1", 0},
        {"Wine, the placeholder alone", true, "%1", 1023},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brimlore::AddressBound(c.wine, c.command), c.bound) << c.name;
}

namespace {

// The settings file of one site, "[Site]" with its URL and URL1, in the temporary folder.
class SiteSettings {
  public:
    SiteSettings(const std::string& url, const std::string& home) {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "brimlore-bound.ini";
        std::ofstream(path_, std::ios::binary)
            << "[Site]\r\nURL=" << url << "\r\nURL1=" << home << "\r\n";
    }
    ~SiteSettings() { ::DeleteFileA(path_.c_str()); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

} // namespace

TEST(LookupTexts, AnAddressPastTheBoundIsCutBetweenWholeCharactersOrNotOpenedAndTraced) {
    constexpr size_t kBound = 40;
    const std::string search = "http://x/?q=[Topic]"; // 12 characters without its topic
    const std::string home = "http://x/";
    const std::string cut = "the topic is cut after ";
    const std::string nothing =
        "the address is longer than 40 characters by itself; nothing is opened";
    struct Case {
        const char* name;
        std::string url, topic;
        std::string address; // "" when nothing opens
        std::string trace;   // what the trace says, "" for nothing
    } cases[] = {
        {"just fits", search, std::string(28, 'a'), "http://x/?q=" + std::string(28, 'a'), ""},
        {"one too many", search, std::string(29, 'a'), "http://x/?q=" + std::string(28, 'a'),
         cut + "28 of its 29 bytes, so that the address stays within 40 characters"},
        {"an escape that would end past the bound", search, std::string(27, 'a') + "&b",
         "http://x/?q=" + std::string(27, 'a'), cut + "27 of its 29 bytes"},
        {"escapes only", search, std::string(20, '"'),
         "http://x/?q=" + std::string("%22%22%22%22%22%22%22%22%22"), cut + "9 of its 20 bytes"},
        {"two places for the topic", "http://x/?q=[Topic]&a=[Topic]", std::string(30, 'b'),
         "http://x/?q=" + std::string(12, 'b') + "&a=" + std::string(12, 'b'),
         cut + "12 of its 30 bytes"},
        {"a search address too long by itself", "http://x/" + std::string(40, 'p') + "?q=[Topic]",
         "Foo", "", nothing},
        {"no room for even the first character", "http://x/" + std::string(26, 'p') + "?q=[Topic]",
         " Foo", "", nothing},
        {"a search address without a topic, too long", "http://x/" + std::string(40, 'p'), "Foo",
         "", nothing},
        {"a home page too long by itself", search, "", "", nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteSettings file(c.url, c.topic.empty() ? "http://" + std::string(40, 'h') : home);
        brimlore::SettingsFile settings(file.Path());
        DebugOutput debug;
        std::string address = "unchanged";
        EXPECT_EQ(brimlore::SearchAddress(settings, "Site", c.topic, address, kBound),
                  !c.address.empty());
        EXPECT_EQ(address, c.address);
        EXPECT_LE(address.size(), kBound);
        std::vector<std::string> traced;
        for (const std::string& text : debug.Texts())
            if (text.find("web lookup") != std::string::npos) traced.push_back(text);
        if (c.trace.empty()) {
            EXPECT_EQ(traced, std::vector<std::string>{});
        } else {
            ASSERT_EQ(traced.size(), 1u) << ::testing::PrintToString(traced);
            EXPECT_NE(traced[0].find("Site: " + c.trace), std::string::npos) << traced[0];
        }
    }
}

namespace {

// An address as a site reads it: the query of `url` (before any "#") split at "&" into
// name=value pairs, each percent-decoded, "+" read as a blank.
std::map<std::string, std::string> QueryOf(const std::string& url) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    auto decode = [&](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) &&
                       hex(text[i + 2])) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> query;
    size_t start = url.find('?');
    if (start == std::string::npos) return query;
    std::string rest = url.substr(start + 1);
    rest = rest.substr(0, rest.find('#'));
    for (size_t at = 0; at <= rest.size();) {
        size_t end = std::min(rest.find('&', at), rest.size());
        std::string pair = rest.substr(at, end - at);
        size_t equals = pair.find('=');
        query[decode(pair.substr(0, equals))] =
            equals == std::string::npos ? "" : decode(pair.substr(equals + 1));
        at = end + 1;
    }
    return query;
}

// The English Google default, on loopback.
constexpr char kGoogleSearch[] = "http://127.0.0.1/search?hl=en&q=%2BDelphi+%2B[Topic]&meta=";

} // namespace

TEST(LookupTexts, TheSiteReadsBackExactlyTheTopic) {
    const std::string cut(600, 'c');
    struct Case {
        const char* name;
        std::string topic;
    } cases[] = {
        {"C++", "C++"},
        {"an ampersand and a new parameter", "C++ & #1 ?x=1"},
        {"an escape of its own", "a+b = c%2Bd"},
        {"blanks", "   "},
        {"tabs and line breaks", "a\tb\r\nc\nd\re"},
        {"quotes and backslashes", "say \"hi\" \\ 'ok'"},
        {"a fragment and a query", "x#y?z&meta=1"},
        {"bytes from 0x80", "Gr\xFC\xDF"
                            "e \xE4"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> query = QueryOf(ReplaceTopic(kGoogleSearch, c.topic));
        EXPECT_EQ(query, (std::map<std::string, std::string>{
                             {"hl", "en"}, {"q", "+Delphi +" + c.topic}, {"meta", ""}}))
            << c.name;
    }
}

namespace {

std::string Scratch() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "brimlore lookups\\";
}

std::string Here() {
    char here[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, here);
    return here;
}

constexpr char kHttpCommand[] = "Software\\Classes\\http\\shell\\open\\command";

// A scratch folder that is the IDE's working folder, with a decoy viewer in it that must never
// start (the Windows folder's viewer is the recorder), the prefix's web handler pointing at the
// recorder, and a unit to look things up in.
class Lookups : public ::testing::Test {
  protected:
    void SetUp() override {
        RemoveSettingsFolders();
        ::SHCreateDirectoryExA(nullptr, Scratch().c_str(), nullptr);
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        std::string recorder = Here() + "\\shell-recorder.exe";
        ASSERT_TRUE(ViewerIsTheRecorder()) << "tools/run-tests.sh puts the recorder in place";
        std::ofstream(Scratch() + "winhlp32.exe", std::ios::binary) << "MZ not a program";
        HKEY key;
        ::RegCreateKeyA(HKEY_LOCAL_MACHINE, kHttpCommand, &key);
        char old[1024] = "";
        LONG size = sizeof old;
        if (::RegQueryValueA(HKEY_LOCAL_MACHINE, kHttpCommand, old, &size) == 0) oldHandler_ = old;
        std::string command = "\"" + recorder + "\" \"%1\"";
        shellBound_ = WineAddressBound(command);
        ::RegSetValueA(HKEY_LOCAL_MACHINE, kHttpCommand, REG_SZ, command.c_str(),
                       static_cast<DWORD>(command.size()));
        ::RegCloseKey(key);
        unit_ = Scratch() + "Unit1.pas";
        std::ofstream(unit_, std::ios::binary)
            << "unit Unit1;\r\n\r\n  List := TStringList.Create;\r\n  Free;\r\n";
        helpFile_ = Scratch() + "d7.hlp";
        std::ofstream(helpFile_) << "help";
    }
    void TearDown() override {
        ::RegSetValueA(HKEY_LOCAL_MACHINE, kHttpCommand, REG_SZ, oldHandler_.c_str(),
                       static_cast<DWORD>(oldHandler_.size()));
        RemoveSettingsFolders();
        for (const char* f : {"winhlp32.exe", "Unit1.pas", "d7.hlp", "record.log"})
            ::DeleteFileA((Scratch() + f).c_str());
        ::RemoveDirectoryA(Scratch().c_str());
    }

    void Settings(const std::string& ini) {
        WriteSettingsFile("[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n" + ini);
    }
    // A script step that waits until the recorder has noted `lines` lines (a start or a close
    // each), at most 10 s.
    std::string AwaitRecord(int lines) const {
        return "await-lines " + std::to_string(lines) + " 10000 " + Scratch() + "record.log\n";
    }
    // A script step that waits until the help-file dialog shows, at most 10 s.
    static std::string AwaitDialog() { return "await #32770 10000\n"; }
    // Runs the IDE on `script` and answers what the recorder noted, a line per start.
    std::vector<std::string> Run(const std::string& script, HostRun* result = nullptr) {
        std::string log = Scratch() + "record.log";
        ::DeleteFileA(log.c_str());
        HostRun run = RunHost(script, {}, {"SHELL_RECORD=" + log}, 60000, Scratch());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        if (result) *result = run;
        // A start too many may still be on its way: watch the record until it has stayed as it
        // is for half a second.
        std::string text = ReadWholeFile(log);
        for (int quiet = 0, i = 0; quiet < 5 && i < 50; ++i) {
            ::Sleep(100);
            std::string now = ReadWholeFile(log);
            quiet = now == text ? quiet + 1 : 0;
            text = now;
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    std::string Value(const char* section, const char* key) {
        char value[1024];
        ::GetPrivateProfileStringA(section, key, "<absent>", value, sizeof value,
                                   (SettingsFolder() + "Brimlore.ini").c_str());
        return value;
    }

    std::string unit_, helpFile_, oldHandler_;
    size_t shellBound_ = 0; // the longest address the shell hands on whole, for the recorder
};

std::string Viewer(const std::string& parameters) {
    return "winhlp32.exe\t" + parameters;
}
// The scratch folder's name holds a space, so the viewer gets its files' paths quoted.
std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}
std::string Browser(const std::string& url) {
    return "shell-recorder.exe\t\"" + url + "\"";
}

} // namespace

TEST_F(Lookups, EveryShortcutStartsItsLookupWithTheWordAtTheCursor) {
    Settings("[Help]\r\nFileName=" + helpFile_ +
             "\r\n[Google]\r\nURL=http://127.0.0.1/g?q=[Topic]\r\n"
             "[DelphiPraxis]\r\nActive=1\r\nURL=http://127.0.0.1/dp?k=[Topic]\r\n"
             "[Delphi-Forum]\r\nActive=1\r\nURL=http://127.0.0.1/df?k=[topic]\r\n"
             "[MSDN]\r\nActive=1\r\nURL=http://127.0.0.1/msdn?qu=[TOPIC]&x=[Topic]\r\n");
    // The viewer's second start closes the first: "closed", then the start.
    std::vector<std::string> record =
        Run("open " + unit_ + "\ncursor 3 14\nkey Alt+F1\n" + AwaitRecord(1) + "key F2\n" +
            AwaitRecord(2) + "key Alt+F2\n" + AwaitRecord(3) + "key Shift+F2\n" + AwaitRecord(4) +
            "key Shift+Alt+F2\n" + AwaitRecord(5) + "execute\n" + AwaitRecord(7));
    EXPECT_EQ(record, (std::vector<std::string>{
                          Viewer("-k TStringList " + Quoted(helpFile_)),
                          Browser("http://127.0.0.1/g?q=TStringList"),
                          Browser("http://127.0.0.1/dp?k=TStringList"),
                          Browser("http://127.0.0.1/df?k=TStringList"),
                          Browser("http://127.0.0.1/msdn?qu=TStringList&x=TStringList"),
                          "closed", // one viewer at a time: the first goes before the next
                          Viewer("-k TStringList " + Quoted(helpFile_)),
                          "closed", // and the last one when the add-in is unloaded
                      }));
    EXPECT_EQ(Value("Help", "FileName"), helpFile_); // an existing file is not rewritten
}

// The ShellRecorder windows' processes, ended: a hung stand-in would outlive the test.
void EndHungRecorders() {
    while (HWND hwnd = ::FindWindowA("ShellRecorder", nullptr)) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        UniqueKernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!process) break;
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 5000);
    }
}

TEST_F(Lookups, ClosingAHungViewerIsBoundedAsAWhole) {
    // A viewer with four windows, each taking 4 s to answer WM_CLOSE: closed one by one, the
    // next lookup and the unload would each hold the IDE about 16 s.
    Settings("[Help]\r\nFileName=" + helpFile_ + "\r\n");
    std::string log = Scratch() + "record.log";
    ::DeleteFileA(log.c_str());
    HostRun run = RunHost(
        "open " + unit_ + "\ncursor 3 14\nkey Alt+F1\necho first\nkey Alt+F1\necho second\n", {},
        {"SHELL_RECORD=" + log, "SHELL_RECORD_WINDOWS=4", "SHELL_RECORD_CLOSE_MS=4000",
         "SHELL_RECORD_LIFE_MS=60000"},
        90000, Scratch());
    EndHungRecorders();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    int first = run.Find({"echo", "first"}), second = run.Find({"echo", "second"});
    int unloaded = run.Find({"addin", "unloaded"});
    ASSERT_TRUE(first >= 0 && second > first && unloaded > second) << run.output;
    // The second lookup closes the first viewer (at most 3 s) and starts the next; the unload
    // closes that one.
    EXPECT_LT(run.times[second] - run.times[first], 4500) << run.output;
    EXPECT_LT(run.times[unloaded] - run.times[second], 4500) << run.output;
    std::string record = ReadWholeFile(log);
    EXPECT_EQ(record.rfind("winhlp32.exe\t-k TStringList", 0), 0u) << record; // it did start
}

TEST_F(Lookups, SelectionsAndNoTopic) {
    Settings("[Help]\r\nFileName=" + helpFile_ +
             "\r\n[Google]\r\nURL=http://127.0.0.1/g?q=[Topic]\r\n"
             "URL1=http://127.0.0.1/home/index.html\r\n"
             "[DelphiPraxis]\r\nActive=1\r\nURL=http://127.0.0.1/dp?k=[Topic]\r\n");
    std::vector<std::string> record =
        Run("open " + unit_ + "\nselect 3 1 4 7\nmenu-click Google\n" + AwaitRecord(1) +
            "menu-click Brimlore\n" + AwaitRecord(2) + "cursor 2 1\nmenu-click Google\n" +
            AwaitRecord(3));
    EXPECT_EQ(
        record,
        (std::vector<std::string>{
            Browser(
                "http://127.0.0.1/g?q=%20%20List%20%3A%3D%20TStringList.Create%3B%0D%0A%20%20Free"),
            // The viewer's keyword holds no line breaks (control characters).
            Viewer("-k List := TStringList.Create;  Free " + Quoted(helpFile_)),
            Browser("http://127.0.0.1/"),
            "closed",
        }));
}

TEST_F(Lookups, NoEditorOpensTheHelpFileWithoutKeywordAndSpacesAreQuoted) {
    std::string plain = "C:\\brimlore-d7.hlp";
    std::ofstream(plain) << "help";
    Settings("[Help]\r\nFileName=" + plain + "\r\n");
    std::vector<std::string> first = Run("execute\n" + AwaitRecord(1));
    Settings("[Help]\r\nFileName=" + helpFile_ + "\r\n");
    std::vector<std::string> second = Run("execute\n" + AwaitRecord(1));
    ::DeleteFileA(plain.c_str());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], Viewer(plain));
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0], Viewer(Quoted(helpFile_)));
}

TEST_F(Lookups, TheDialogAsksForTheFileStoresItAndStartsTheViewer) {
    Settings("[Help]\r\nFileName=C:\\gone\\d7.hlp\r\n");
    HostRun run;
    std::vector<std::string> record =
        Run("open " + unit_ + "\ncursor 3 5\nexecute\n" + AwaitDialog() + "windows\ntype " +
                helpFile_ + "\nclick OK\n" + AwaitRecord(1),
            &run);
    EXPECT_TRUE(run.Has({"window", "#32770", "Brimlore", "1"})) << run.output;
    bool ideDisabled = false;
    for (auto& r : run.records)
        ideDisabled |= r.size() == 4 && r[1] == "TAppBuilder" && r[3] == "0";
    EXPECT_TRUE(ideDisabled) << "the dialog is modal to the IDE\n" << run.output;
    EXPECT_EQ(Value("Help", "FileName"), helpFile_);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], Viewer("-k List " + Quoted(helpFile_)));
}

TEST_F(Lookups, EscInTheDialogStoresNothingAndStartsNothing) {
    Settings("");
    std::vector<std::string> record =
        Run("execute\n" + AwaitDialog() + "type C:\\typed.hlp\nkey Esc\nwait 300\nexecute\n" +
            AwaitDialog() + "key Esc\nwait 300\n");
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(Value("Help", "FileName"), ""); // as the start left it: no Delphi 7 here
}

TEST_F(Lookups, AcceptingAPathThatNamesNoFileStoresItAndStartsNothing) {
    Settings("");
    std::vector<std::string> record =
        Run("execute\n" + AwaitDialog() + "type C:\\nowhere.hlp\nclick OK\nwait 300\n");
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(Value("Help", "FileName"), "C:\\nowhere.hlp");
}

TEST_F(Lookups, AMissingAddressKeyMeansNothingHappens) {
    Settings("[Lonely]\r\nURL=http://127.0.0.1/?q=[Topic]\r\n[Empty]\r\nURL1=~\r\n");
    std::string log = Scratch() + "record.log";
    ::SetEnvironmentVariableA("SHELL_RECORD", log.c_str());
    const brimlore::SettingsFile settings(SettingsFolder() + "Brimlore.ini");
    brimlore::SearchSite(settings, "Lonely", "");   // no URL1
    brimlore::SearchSite(settings, "Empty", "");    // "~" counts as missing
    brimlore::SearchSite(settings, "Nowhere", "x"); // no section at all
    brimlore::SearchSite(settings, "Lonely", "x");  // this one goes
    const std::string expected = Browser("http://127.0.0.1/?q=x") + "\r\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(log) == expected; }, 10000));
    ::SetEnvironmentVariableA("SHELL_RECORD", nullptr);
    EXPECT_EQ(ReadWholeFile(log), expected);
}

namespace {

// A recorded command line split into arguments by the platform's own rules.
std::vector<std::string> Arguments(const std::string& record) {
    std::string line = "program " + record.substr(record.find('\t') + 1);
    std::wstring wide(line.begin(), line.end()); // the topics here are ASCII
    int n = 0;
    LPWSTR* argv = ::CommandLineToArgvW(wide.c_str(), &n);
    std::vector<std::string> out;
    for (int i = 1; i < n; ++i)
        out.emplace_back(argv[i], argv[i] + lstrlenW(argv[i]));
    ::LocalFree(argv);
    return out;
}

} // namespace

TEST_F(Lookups, HostileTopicsCannotChangeTheShapeOfTheCommandLines) {
    const std::string constant(3000, 'b');
    std::ofstream(unit_, std::ios::binary) << "unit Hostile;\r\n"
                                           << "x\" --flag \"y\r\n"
                                           << "  foo\"\t-H\t\"bar := 1;\r\n"
                                           << "%PATH%\r\n"
                                           << "\" /x\r\n"
                                           << "S := '" << constant << "';\r\n"
                                           << std::string(40000, 'W') << " := 1;\r\n"
                                           << std::string("Foo\0Bar := z;\r\n", 15);
    const std::string search = "http://127.0.0.1/g?q=";
    EXPECT_EQ(brimlore::ShellAddressBound(), shellBound_); // the add-in finds the browser's command
    Settings("[Help]\r\nFileName=" + helpFile_ + "\r\n[Google]\r\nURL=" + search + "[Topic]\r\n");
    struct Case {
        const char* name;
        std::string where;   // script line that puts the cursor or the selection
        std::string url;     // the one argument the browser gets
        std::string keyword; // what the viewer gets between -k and the help file
    } cases[] = {
        {"a selection with quotes", "select 2 1 2 13", search + "x%22%20--flag%20%22y",
         "x --flag y"},
        {"a word with quotes and tabs", "cursor 3 5", search + "foo%22%09-H%09%22bar", "foo-Hbar"},
        {"an environment variable", "select 4 1 4 7", search + "%25PATH%25", "%PATH%"},
        {"a quote before an option", "select 5 1 5 5", search + "%22%20%2Fx", "/x"},
        {"a long string constant", "select 6 1 6 3009",
         search + "S%20%3A%3D%20'" + constant.substr(0, shellBound_ - search.size() - 14),
         "S := '" + constant.substr(0, kMaxViewerKeyword - 6)},
        {"a 40,000-character word", "cursor 7 20000",
         search + std::string(shellBound_ - search.size(), 'W'),
         std::string(kMaxViewerKeyword, 'W')},
        {"a NUL inside the word", "cursor 8 2", "", "FooBar"},
    };
    std::string script = "open " + unit_ + "\n";
    for (const Case& c : cases)
        script += c.where + "\nkey F2\nwait 300\nkey Alt+F1\nwait 300\n";
    std::vector<std::string> record = Run(script);
    std::erase(record, "closed");
    ASSERT_EQ(record.size(), 2 * std::size(cases)) << ::testing::PrintToString(record);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (!c.url.empty()) { // the web lookup of a NUL word is the topic capture's to say
            EXPECT_EQ(Arguments(record[2 * i]), std::vector<std::string>{c.url}) << record[2 * i];
        }
        std::vector<std::string> viewer = Arguments(record[2 * i + 1]);
        ASSERT_GE(viewer.size(), 2u) << record[2 * i + 1];
        EXPECT_EQ(viewer.front(), "-k");
        EXPECT_EQ(viewer.back(), helpFile_); // the path stays the last argument
        std::string keyword;
        for (size_t k = 1; k + 1 < viewer.size(); ++k)
            keyword += (k > 1 ? " " : "") + viewer[k];
        std::string expected = c.keyword; // tabs and blanks separate arguments alike
        std::replace(expected.begin(), expected.end(), '\t', ' ');
        EXPECT_EQ(keyword, expected);
    }
}

TEST_F(Lookups, UnloadWhileTheDialogIsOpenEndsTheLookupWithoutTheExpert) {
    Settings("[Help]\r\nFileName=C:\\gone\\d7.hlp\r\n");
    for (const char* start : {"execute", "menu-click Brimlore"}) {
        SCOPED_TRACE(start);
        HostRun run;
        std::vector<std::string> record =
            Run("open " + unit_ + "\ncursor 3 5\n" + start + "\nwait 300\nunload\ntype " +
                    helpFile_ + "\nclick OK\nwait 300\n",
                &run);
        EXPECT_NE(run.output.find("addin\tunloaded"), std::string::npos) << run.output;
        EXPECT_TRUE(record.empty()) << ::testing::PrintToString(record); // no viewer started
        EXPECT_EQ(Value("Help", "FileName"), ""); // as the start left it: the typed path unstored
    }
}

TEST_F(Lookups, TheSiteReadsBackExactlyTheSelection) {
    // Each selection through the IDE, the add-in and the shell: the address the browser got,
    // read back by a parser of the test's own, holds the selection as the search.
    const std::string lines[] = {
        "unit Sel;",    "C++ & #1 ?x=1", "a+b = c%2Bd", "say \"hi\" \\ 'ok'",
        "x#y?z&meta=1", "a\tb\t\tc",     "   ",         std::string(3000, 'c'),
    };
    std::ofstream unit(unit_, std::ios::binary);
    for (const std::string& line : lines)
        unit << line << "\r\n";
    unit.close();
    Settings(std::string("[Google]\r\nURL=") + kGoogleSearch + "\r\n");
    auto whole = [&](int line) {
        return "select " + std::to_string(line) + " 1 " + std::to_string(line) + " " +
               std::to_string(lines[line - 1].size() + 1);
    };
    const size_t room = shellBound_ - (std::strlen(kGoogleSearch) - std::strlen("[Topic]"));
    struct Case {
        std::string where, topic;
    } cases[] = {
        {whole(2), lines[1]},
        {whole(3), lines[2]},
        {whole(4), lines[3]},
        {whole(5), lines[4]},
        {whole(6), lines[5]},
        {whole(7), lines[6]},
        {"select 2 1 4 4", lines[1] + "\r\n" + lines[2] + "\r\nsay"}, // line breaks
        {whole(8), lines[7].substr(0, room)},                         // cut to the bound
    };
    std::string script = "open " + unit_ + "\n";
    int n = 0;
    for (const Case& c : cases)
        script += c.where + "\nkey F2\n" + AwaitRecord(++n);
    std::vector<std::string> record = Run(script);
    ASSERT_EQ(record.size(), std::size(cases)) << ::testing::PrintToString(record);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].where);
        std::vector<std::string> arguments = Arguments(record[i]);
        ASSERT_EQ(arguments.size(), 1u) << record[i];
        EXPECT_LE(arguments[0].size(), shellBound_);
        EXPECT_EQ(QueryOf(arguments[0]),
                  (std::map<std::string, std::string>{
                      {"hl", "en"}, {"q", "+Delphi +" + cases[i].topic}, {"meta", ""}}))
            << record[i];
    }
}

// A site of the user's list runs its lookup as the four do: its shortcut and its entry take the
// word at the cursor or the selection, encoded as Google's same template encodes it, and with no
// topic its home page, which the start made of its search address.
TEST_F(Lookups, AListedSiteLooksUpAsTheFourDo) {
    WriteSettingsFile("[Brimlore]\r\nLoadFavicon=0\r\nSites=Docs, Code\r\n"
                      "[QuoteOfTheDay]\r\nActive=0\r\n"
                      "[Google]\r\nURL=http://127.0.0.1/s?q=[Topic]\r\n"
                      "[Docs]\r\nURL=http://127.0.0.1/s?q=[Topic]\r\nKey=114\r\n"
                      "[Code]\r\nURL=http://127.0.0.2:8080/code/find?q=[TOPIC]&again=[topic]\r\n"
                      "Key=114\r\nShift=4\r\nCaption=&Code search\r\n");
    std::vector<std::string> record =
        Run("open " + unit_ + "\ncursor 3 14\nkey F3\n" + AwaitRecord(1) + "key Ctrl+F3\n" +
            AwaitRecord(2) + "select 3 3 3 22\nmenu-click Docs\n" + AwaitRecord(3) +
            "menu-click Google\n" + AwaitRecord(4) + "menu-click Code search\n" + AwaitRecord(5) +
            "cursor 2 1\nkey F3\n" + AwaitRecord(6) + "menu-click Code search\n" + AwaitRecord(7));
    const std::string selection = "List%20%3A%3D%20TStringList";
    EXPECT_EQ(record,
              (std::vector<std::string>{
                  Browser("http://127.0.0.1/s?q=TStringList"),
                  Browser("http://127.0.0.2:8080/code/find?q=TStringList&again=TStringList"),
                  Browser("http://127.0.0.1/s?q=" + selection),
                  Browser("http://127.0.0.1/s?q=" + selection),
                  Browser("http://127.0.0.2:8080/code/find?q=" + selection + "&again=" + selection),
                  Browser("http://127.0.0.1"),
                  Browser("http://127.0.0.2:8080"),
              }));
    EXPECT_EQ(Value("Code", "URL1"), "http://127.0.0.2:8080");
}
