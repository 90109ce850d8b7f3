// The user's own search sites: the "Sites" list, the listed sections completed at the start,
// their Help-menu entries, and their icons, against the real profile functions and the IDE's
// stand-in.
#include "subsystems/settings/ListedSites.h"
#include "base/Helpers.h"
#include "tests/support/InProcessIde.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <shlobj.h>

using namespace brimlore;
using host::MainMenuImpl;
using host::MenuItemImpl;
using Reply = LoopbackHttpServer::Reply;

namespace {

std::string Ini() {
    return SettingsFolder() + "Brimlore.ini";
}

std::vector<std::string> Names(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i)
        names.push_back(std::string(1, 's').append(std::to_string(i)));
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

} // namespace

TEST(SiteList, NamesAreTakenInOrderAndTheRestSkippedWithItsReason) {
    using S = SiteSkip;
    const std::string longest(kMaxSiteNameBytes, 'x');
    struct Case {
        std::string text;
        UINT codePage;
        std::vector<std::string> sections;
        std::vector<std::pair<std::string, SiteSkip>> skipped;
    } cases[] = {
        {"", 1252, {}, {}},
        {" \t ", 1252, {}, {}},
        {"Docs", 1252, {"Docs"}, {}},
        {"  Docs ,\tQ&A Site  ,Code", 1252, {"Docs", "Q&A Site", "Code"}, {}},
        {"Docs,docs, DOCS", 1252, {"Docs"}, {{"docs", S::kRepeated}, {"DOCS", S::kRepeated}}},
        // Letters beyond ASCII fold as the code page folds them, as section names do.
        {"\xC4rger,\xE4rger", 1252, {"\xC4rger"}, {{"\xE4rger", S::kRepeated}}},
        {"google, MSDN,delphipraxis,DELPHI-FORUM, Help,brimlore,quoteoftheday",
         1252,
         {},
         {{"google", S::kOwnSection},
          {"MSDN", S::kOwnSection},
          {"delphipraxis", S::kOwnSection},
          {"DELPHI-FORUM", S::kOwnSection},
          {"Help", S::kOwnSection},
          {"brimlore", S::kOwnSection},
          {"quoteoftheday", S::kOwnSection}}},
        // Names that are close to the four's are sites of their own.
        {"Google2,dp,msdn.ico", 1252, {"Google2", "dp", "msdn.ico"}, {}},
        {",a,, b,", 1252, {"a", "b"}, {{"", S::kEmpty}, {"", S::kEmpty}, {"", S::kEmpty}}},
        {"a/b,c\\d,e:f,g*h,i?j,k\"l,m<n,o>p,q|r,tab\tinside," + longest + "," + longest + "y",
         1252,
         {longest},
         {{"a/b", S::kNotAFileName},
          {"c\\d", S::kNotAFileName},
          {"e:f", S::kNotAFileName},
          {"g*h", S::kNotAFileName},
          {"i?j", S::kNotAFileName},
          {"k\"l", S::kNotAFileName},
          {"m<n", S::kNotAFileName},
          {"o>p", S::kNotAFileName},
          {"q|r", S::kNotAFileName},
          {"tab\tinside", S::kNotAFileName},
          {longest + "y", S::kNotAFileName}}},
        // A double-byte character whose trail byte is "\" is one character of a file name;
        // in a single-byte code page the same bytes hold a "\".
        {"\x83\x5C", 932, {"\x83\x5C"}, {}},
        {"\x83\x5C", 1252, {}, {{"\x83\x5C", S::kNotAFileName}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SiteList list = ParseSiteList(c.text, c.codePage);
        EXPECT_EQ(list.sections, c.sections);
        std::vector<std::pair<std::string, SiteSkip>> skipped;
        for (const SkippedSite& s : list.skipped)
            skipped.emplace_back(s.name, s.reason);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(SiteList, AtMostSixteenSitesAndOnlyTheSitesCount) {
    // Skipped names take no place; the seventeenth site and every one after it are skipped.
    std::vector<std::string> names = Names(1, 18);
    names.insert(names.begin() + 3, {"google", "s1", ""});
    SiteList list = ParseSiteList(Joined(names) + ",a/b");
    EXPECT_EQ(list.sections, Names(1, 16));
    std::vector<std::pair<std::string, SiteSkip>> skipped;
    for (const SkippedSite& s : list.skipped)
        skipped.emplace_back(s.name, s.reason);
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, SiteSkip>>{
                           {"google", SiteSkip::kOwnSection},
                           {"s1", SiteSkip::kRepeated},
                           {"", SiteSkip::kEmpty},
                           {"s17", SiteSkip::kBeyondLimit},
                           {"s18", SiteSkip::kBeyondLimit},
                           {"a/b", SiteSkip::kNotAFileName},
                       }));
}

TEST(SiteList, DefaultAddressesAndCacheFileNames) {
    struct Case {
        const char* url;
        std::optional<std::string> home;
    } cases[] = {
        {"http://docs.example/find?q=[Topic]", "http://docs.example"},
        {"https://qa.example:8443?s=[Topic]", "https://qa.example:8443"},
        {"http://user@code.example#[Topic]", "http://user@code.example"},
        {"http://bare.example", "http://bare.example"},
        {"//relative.example/x", "//relative.example"},
        {"docs.example/find?q=[Topic]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeOfAddress(c.url), c.home) << c.url;
    EXPECT_EQ(FaviconOfHome("http://docs.example"), "http://docs.example/favicon.ico");
    EXPECT_EQ(FaviconOfHome("http://docs.example/"), "http://docs.example/favicon.ico");

    // No site's file is one of the five built-in ones, whatever its name.
    for (const char* name : {"help", "google", "dp", "df", "msdn", "Google2"}) {
        const std::string file = ListedSiteImageFile(name);
        for (const char* builtIn : {"help.ico", "google.ico", "dp.ico", "df.ico", "msdn.ico"})
            EXPECT_NE(CodePageLowered(file), builtIn) << name;
    }
    EXPECT_EQ(ListedSiteImageFile("Q&A Site"), "site-Q&A Site.ico");
}

namespace {

// Starts of the IDE's stand-in as a program, each from a fresh settings folder.
class ListedSitesStart : public ::testing::Test {
  protected:
    void SetUp() override { RemoveSettingsFolders(); }
    void TearDown() override { RemoveSettingsFolders(); }
};

} // namespace

// The first start of a file that holds only the list and the sites' addresses writes what the
// first start without a list writes, and beside it only the listed sections' defaults: the
// order of the file, the other sections and the comment lines stay byte for byte.
TEST_F(ListedSitesStart, AFirstStartWithAListAddsOnlyTheListedSectionsDefaults) {
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    const std::string today = ReadWholeFile(Ini());
    const std::string head = "[Brimlore]\r\nLoadFavicon=1\r\n";
    ASSERT_EQ(today.rfind(head, 0), 0u) << today;
    const size_t quote = today.find("[QuoteOfTheDay]\r\n");
    ASSERT_NE(quote, std::string::npos) << today;

    RemoveSettingsFolders();
    // Nobody listens there: the favicon asked for fails at once.
    const std::string host = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort());
    const std::string user = "[Brimlore]\r\nSites=Docs, QA ,Later,a/b\r\n"
                             "[Docs]\r\nURL=" +
                             host +
                             "/find?q=[Topic]\r\n"
                             "[QA]\r\nURL=https://127.0.0.1:8443?s=[Topic]\r\nActive=0\r\n"
                             "[Other]\r\nURL=" +
                             host + "/other?q=[Topic]\r\n";
    WriteSettingsFile(user);
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);

    std::string expected =
        "[Brimlore]\r\nSites=Docs, QA ,Later,a/b\r\nLoadFavicon=1\r\n"
        "[Docs]\r\nURL=" +
        host +
        "/find?q=[Topic]\r\n"
        "Caption=Docs\r\nKey=0\r\nShift=0\r\nURL1=" +
        host + "\r\nActive=1\r\nFavicon=" + host +
        "/favicon.ico\r\n"
        "[QA]\r\nURL=https://127.0.0.1:8443?s=[Topic]\r\nActive=0\r\n"
        "Caption=QA\r\nKey=0\r\nShift=0\r\nURL1=https://127.0.0.1:8443\r\n"
        "[Other]\r\nURL=" +
        host + "/other?q=[Topic]\r\n" + today.substr(head.size(), quote - head.size()) +
        "[Later]\r\nCaption=Later\r\nKey=0\r\nShift=0\r\nActive=1\r\n" + today.substr(quote);
    EXPECT_EQ(ReadWholeFile(Ini()), expected);

    // The list is never written back, and a second start writes nothing.
    const std::string first = ReadWholeFile(Ini());
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    EXPECT_EQ(ReadWholeFile(Ini()), first);
}

namespace {

// The add-in started in-process in an IDE whose Help menu holds "Contents", a separator and
// "About" (or `help`), from the settings file `ini`.
class ListedSitesMenu : public InProcessIde {
  protected:
    std::vector<std::string> Start(const std::string& ini,
                                   std::vector<const char*> help = {"Contents", "-", "About"}) {
        WriteSettingsFile(ini);
        auto menu = host::Make<MainMenuImpl>();
        MenuItemImpl* top = menu->AddTop("HelpMenu", "&Help");
        for (const char* c : help)
            top->Add("", c);
        menu_ = menu.get();
        EXPECT_TRUE(Init(Services(menu)));
        return Items(menu_);
    }
    MainMenuImpl* menu_ = nullptr;
};

constexpr char kQuiet[] = "[QuoteOfTheDay]\r\nActive=0\r\n";
constexpr char kFourActive[] = "[DelphiPraxis]\r\nActive=1\r\n[Delphi-Forum]\r\nActive=1\r\n"
                               "[MSDN]\r\nActive=1\r\n";
constexpr char kTwoSites[] = "[Docs]\r\nURL=http://127.0.0.1/docs?q=[Topic]\r\n"
                             "[QA]\r\nURL=http://127.0.0.1/qa?q=[Topic]\r\nKey=114\r\nShift=6\r\n"
                             "Caption=&Questions\r\n";

} // namespace

TEST_F(ListedSitesMenu, EntriesFollowTheFoursInListOrderInsideTheAddinsSeparator) {
    const std::string off = "[Brimlore]\r\nLoadFavicon=0\r\n";
    struct Case {
        const char* name;
        std::string ini;
        std::vector<const char*> help;
        std::vector<std::string> expected;
    } cases[] = {
        {"Google and the two in the list's order",
         off + "Sites=QA, Docs\r\n" + kQuiet + kTwoSites,
         {"Contents", "-", "About"},
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "Google\t0x0071\t153",
          "&Questions\t0xC072\t153", "Docs\t0x0000\t153", "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        {"the four and the two",
         off + "Sites=Docs,QA\r\n" + kQuiet + kTwoSites + kFourActive,
         {"Contents", "-", "About"},
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "Google\t0x0071\t153",
          "DelphiPraxis\t0x8071\t153", "Delphi-Forum\t0x2071\t153", "MSDN\t0xA071\t153",
          "Docs\t0x0000\t153", "&Questions\t0xC072\t153", "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        // Listed sites alone make the separator.
        {"none of the four",
         off + "Sites=Docs\r\n" + kQuiet + kTwoSites + "[Google]\r\nActive=0\r\n",
         {"Contents", "-", "About"},
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "Docs\t0x0000\t153",
          "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        // An inactive site, one without URL and one that is not listed have no entry.
        {"no web entry at all",
         off + "Sites=Docs,NoUrl\r\n" + kQuiet +
             "[Google]\r\nActive=0\r\n[Docs]\r\nActive=0\r\nURL=http://127.0.0.1/?q=[Topic]\r\n"
             "[NoUrl]\r\nCaption=x\r\n[QA]\r\nURL=http://127.0.0.1/qa?q=[Topic]\r\n",
         {"Contents", "-", "About"},
         {"Contents\t0x0000\t-1", "&Brimlore\t0x8070\t-1", "-\t0x0000\t-1", "About\t0x0000\t-1"}},
        {"a Help menu without separator",
         off + "Sites=Docs\r\n" + kQuiet + kTwoSites,
         {"Contents", "About"},
         {"Contents\t0x0000\t-1", "About\t0x0000\t-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EXPECT_EQ(Start(c.ini, c.help), c.expected);
        // LoadFavicon=0: no site's icon is asked for, cached or given a Favicon key.
        EXPECT_EQ(SettingsFile(Ini()).ReadString("Docs", "Favicon", "<absent>"), "<absent>");
        EXPECT_FALSE(PathExists(SettingsFolder() + "site-Docs.ico"));
    }
}

namespace {

// Favicons from a loopback server, for the four and for listed sites.
class ListedSiteIcons : public ListedSitesMenu {
  protected:
    // Pumps until `done` holds or 10 s have passed.
    bool Await(const std::function<bool()>& done) { return PumpMessagesUntil(done, 10000); }
    // The image of the entry `caption`; "" when it is not in the menu.
    std::string Image(const std::string& caption) {
        for (const std::string& item : Items(menu_))
            if (item.rfind(caption + "\t", 0) == 0) return item.substr(item.rfind('\t') + 1);
        return "";
    }
    // The colour the entry's image draws at its centre (kNoIcon for the globe or none).
    uint32_t Colour(const std::string& caption) {
        const int index = std::stoi(Image(caption));
        if (index == host::MenuImagesImpl::kGlobePicture || index < 0) return kNoIcon;
        return TakeIconCentreColor(menu_->Images()->GetIcon(index));
    }
    static std::vector<std::string> CacheFolder() {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found{};
        HANDLE find = ::FindFirstFileA((SettingsFolder() + "*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(found.cFileName);
        } while (::FindNextFileA(find, &found));
        ::FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }
    static void Plant(const std::string& name, const std::string& bytes, uint64_t age) {
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        std::ofstream(SettingsFolder() + name, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(SetLastWriteAge(SettingsFolder() + name, age)) << name;
    }
    LoopbackHttpServer server;
};

constexpr uint32_t kRed = 0xDC0000, kGreen = 0x00A000;
constexpr uint64_t kDay = 24ULL * 3600 * 10000000;

} // namespace

// Without a list the start asks for the four's icons and caches the four's files, exactly; a
// list of names that are all skipped changes nothing; a listed site adds its one request, its
// one file and its one entry.
TEST_F(ListedSiteIcons, WithoutTheKeyTheRequestsMenuAndCacheAreTodays) {
    const char* four[] = {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"};
    struct Case {
        const char* name;
        std::string sites; // the line of "Sites", if any
        bool listed;
    } cases[] = {
        {"no key", "", false},
        {"only skipped names", "Sites=google, ,a/b,MSDN\r\n", false},
        {"one listed site", "Sites=Docs\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LoopbackHttpServer here;
        std::string ini = "[Brimlore]\r\nLoadFavicon=1\r\n" + c.sites + kQuiet;
        for (const char* section : four) {
            ini += std::string("[") + section +
                   "]\r\nActive=1\r\nFavicon=" + here.Url(std::string("/") + section + ".ico") +
                   "\r\n";
            here.Answer(std::string("/") + section + ".ico",
                        Reply(200, "image/x-icon", SolidIcon(kGreen)));
        }
        ini += "[Docs]\r\nURL=" + here.Url("/docs?q=[Topic]") + "\r\n";
        here.Answer("/favicon.ico", Reply(200, "image/x-icon", SolidIcon(kRed)));
        DebugOutput trace;
        Start(ini);
        const int requests = c.listed ? 5 : 4;
        EXPECT_TRUE(Await([&] {
            for (const char* section : four)
                if (Image(section) == "153") return false;
            return here.TotalRequests() == requests && (!c.listed || Image("Docs") != "153");
        })) << ::testing::PrintToString(Items(menu_));
        for (const char* section : four)
            EXPECT_EQ(here.Requests(std::string("/") + section + ".ico"), 1) << section;
        EXPECT_EQ(here.Requests("/favicon.ico"), c.listed ? 1 : 0);
        std::vector<std::string> files = {"Brimlore.ini", "df.ico", "dp.ico", "google.ico",
                                          "msdn.ico"};
        if (c.listed) files.push_back("site-Docs.ico");
        EXPECT_EQ(CacheFolder(), files);
        std::vector<std::string> captions;
        for (const std::string& item : Items(menu_))
            captions.push_back(item.substr(0, item.find('\t')));
        std::vector<std::string> expected = {"Contents",     "&Brimlore",    "-",   "Google",
                                             "DelphiPraxis", "Delphi-Forum", "MSDN"};
        if (c.listed) expected.push_back("Docs");
        expected.insert(expected.end(), {"-", "About"});
        EXPECT_EQ(captions, expected);
        if (c.listed) {
            EXPECT_EQ(Colour("Docs"), kRed);
        }
        // Every skipped name is traced, and nothing else of the list.
        std::vector<std::string> traced;
        for (const std::string& text : trace.Texts())
            if (text.find("listed sites") != std::string::npos) traced.push_back(text);
        std::vector<std::string> skipped;
        if (!c.sites.empty() && !c.listed) {
            const std::string head = "Brimlore: settings file, listed sites: Sites: ";
            skipped = {head + "\"google\" skipped, a section of the add-in's own\n",
                       head + "\"\" skipped, an empty name\n",
                       head + "\"a/b\" skipped, a name no cache file can have\n",
                       head + "\"MSDN\" skipped, a section of the add-in's own\n"};
        }
        EXPECT_EQ(traced, skipped);
    }
}

// Two sites on the same host share the default favicon address and still keep a file each; a
// fresh file is shown without a request, a stale one is renewed, and a site whose icon fails
// keeps the globe. The sweep takes the copies a killed writer left of a listed site's file.
TEST_F(ListedSiteIcons, EachSiteHasItsOwnCacheFileRenewedAsTheFoursAre) {
    struct Case {
        const char* name;
        bool planted; // Docs's file fresh and red, Code's stale and red
        int requests; // of the two sites' favicon address
        uint32_t docs, code;
    } cases[] = {
        {"first start", false, 2, kGreen, kGreen},
        {"cached and renewed", true, 1, kRed, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LoopbackHttpServer here;
        here.Answer("/favicon.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
        here.Answer("/broken.ico", Reply(404, "text/html", "gone"));
        if (c.planted) {
            Plant("site-Docs.ico", SolidIcon(kRed), kDay);
            Plant("site-Code.ico", SolidIcon(kRed), 8 * kDay);
        }
        Plant("site-Docs.ico.4000000.56.7.new", "copy", 0); // its writer is gone
        const std::string ini =
            "[Brimlore]\r\nLoadFavicon=1\r\nSites=Docs,Code,Broken\r\n" + std::string(kQuiet) +
            "[Google]\r\nActive=0\r\n[Docs]\r\nURL=" + here.Url("/docs?q=[Topic]") +
            "\r\n[Code]\r\nURL=" + here.Url("/code/search?q=[Topic]") +
            "\r\n[Broken]\r\nURL=" + here.Url("/b?q=[Topic]") +
            "\r\nFavicon=" + here.Url("/broken.ico") + "\r\n";
        Start(ini);
        EXPECT_TRUE(Await([&] {
            return here.Requests("/favicon.ico") == c.requests &&
                   here.Requests("/broken.ico") == 1 && Colour("Docs") == c.docs &&
                   Colour("Code") == c.code;
        })) << ::testing::PrintToString(Items(menu_));
        EXPECT_EQ(Image("Broken"), "153");
        EXPECT_TRUE(ReadWholeFile(SettingsFolder() + "site-Docs.ico") == SolidIcon(c.docs));
        EXPECT_TRUE(ReadWholeFile(SettingsFolder() + "site-Code.ico") == SolidIcon(kGreen));
        EXPECT_FALSE(PathExists(SettingsFolder() + "site-Broken.ico"));
        EXPECT_FALSE(PathExists(SettingsFolder() + "site-Docs.ico.4000000.56.7.new"));
        SettingsFile settings(Ini());
        EXPECT_EQ(settings.ReadString("Docs", "Favicon", "~"), here.Url("/favicon.ico"));
        EXPECT_EQ(settings.ReadString("Code", "Favicon", "~"), here.Url("/favicon.ico"));
        EXPECT_EQ(settings.ReadString("Broken", "Favicon", "~"), here.Url("/broken.ico"));
    }
}
