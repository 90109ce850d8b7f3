// The menu icons: the ICO format and renewal rules, the HTTP client, and FetchMenuIcon with its
// cache files in the settings folder, against an HTTP server on loopback.
#include "subsystems/icons/FaviconCache.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"
#include "subsystems/icons/HttpClient.h"
#include "subsystems/icons/IconDecoding.h"
#include "subsystems/icons/IconFile.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"
#include "tests/support/IconCacheFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ProcessMeter.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsFront.h"

#include <gtest/gtest.h>
#include <psapi.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace brimlore;
using Reply = LoopbackHttpServer::Reply;

namespace {

constexpr uint32_t kRed = 0xDC0000, kGreen = 0x00A000, kBlue = 0x0000C8, kYellow = 0xE6C800;

constexpr uint64_t kMinute = kTicksPerDay / 1440;
constexpr uint64_t kFresh = kTicksPerDay;     // a day old
constexpr uint64_t kStale = 8 * kTicksPerDay; // more than a week old

// The built-in MSDN icon as brimlore.dll holds it.
std::string BuiltInIcon() {
    HMODULE dll = ::GetModuleHandleA("brimlore.dll");
    HRSRC found = dll ? ::FindResourceA(dll, "MSDN", MAKEINTRESOURCEA(10)) : nullptr;
    if (!found) return "";
    return std::string(static_cast<const char*>(::LockResource(::LoadResource(dll, found))),
                       ::SizeofResource(dll, found));
}

// Icon number 1 of the WinHelp viewer, as the old-help entry takes it; nullptr when it has none
// (Wine's viewer has a single icon).
HICON ViewerIcon() {
    char windows[MAX_PATH];
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    HICON icon = nullptr;
    ::ExtractIconExA((std::string(windows) + "\\winhlp32.exe").c_str(), 1, nullptr, &icon, 1);
    return icon;
}

} // namespace

// ---- The ICO format and the renewal rules ----

TEST(IcoFormat, DirectoryIsCheckedBeforeAnyImageIsRead) {
    const std::string good = SolidIcon(kRed);
    auto patched = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* name;
        std::string file;
        bool valid;
    } cases[] = {
        {"a real icon", good, true},
        {"empty", "", false},
        {"an HTML page", "<html><body>Not here</body></html>", false},
        {"reserved word set", patched(0, std::string("\1\0", 2)), false},
        {"a cursor", patched(2, std::string("\2\0", 2)), false},
        {"no images", patched(4, std::string("\0\0", 2)), false},
        {"directory cut short", good.substr(0, 15), false},
        {"image runs past the end", good.substr(0, good.size() - 1), false},
        {"image inside the directory", patched(18, std::string("\6\0\0\0", 4)), false},
        {"image of size 0", patched(14, std::string("\0\0\0\0", 4)), false},
        {"two entries, one directory", patched(4, std::string("\2\0", 2)), false},
    };
    for (const Case& c : cases) {
        auto entries = ParseIcoDirectory(c.file);
        EXPECT_EQ(entries.has_value(), c.valid) << c.name;
        if (entries && c.valid) {
            ASSERT_EQ(entries->size(), 1u);
            EXPECT_EQ((*entries)[0].width, 16);
            EXPECT_EQ((*entries)[0].bitCount, 32);
            EXPECT_EQ((*entries)[0].offset, 22u);
        }
    }
}

TEST(IcoFormat, BuiltFilesLoadAsTheIconsTheyDescribe) {
    // 32 bits: left half opaque blue, right half transparent by the mask.
    IcoImage color;
    color.width = color.height = 16;
    color.bitCount = 32;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            color.colorBits += x < 8 ? std::string("\xC8\0\0\xFF", 4) : std::string(4, '\0');
    for (int y = 0; y < 16; ++y)
        color.maskBits += std::string("\x00\xFF\0\0", 4);
    // 1 bit: black everywhere but for a transparent top row (the last DIB row).
    IcoImage mono;
    mono.width = mono.height = 16;
    mono.bitCount = 1;
    mono.palette = {0x000000, 0xFFFFFF};
    mono.colorBits = std::string(64, '\0');
    mono.maskBits = std::string(60, '\0') + std::string("\xFF\xFF\0\0", 4);

    struct Case {
        const char* name;
        const IcoImage& image;
        uint32_t left, right, top;
    } cases[] = {
        {"32 bits with mask", color, 0x0000C8, 0xFFFFFF, 0x0000C8},
        {"1 bit", mono, 0x000000, 0x000000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        std::string file = BuildIcoFile(c.image);
        auto entries = ParseIcoDirectory(file);
        ASSERT_TRUE(entries) << c.name;
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].bitCount, c.image.bitCount);
        std::vector<DWORD> aligned(((*entries)[0].size + 3) / 4);
        memcpy(aligned.data(), file.data() + 22, (*entries)[0].size);
        HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(aligned.data()),
                                                (*entries)[0].size, TRUE, 0x00030000, 16, 16, 0);
        ASSERT_TRUE(icon) << c.name;
        auto pixels = IconPixelsOverWhite(icon);
        ::DestroyIcon(icon);
        EXPECT_EQ(pixels[8 * 16 + 2], c.left) << c.name;
        EXPECT_EQ(pixels[8 * 16 + 13], c.right) << c.name;
        EXPECT_EQ(pixels[0 * 16 + 2], c.top) << c.name;
    }
    IcoImage wrong = color;
    wrong.maskBits.pop_back();
    EXPECT_THROW(BuildIcoFile(wrong), std::invalid_argument);
    wrong = color;
    wrong.width = 300;
    EXPECT_THROW(BuildIcoFile(wrong), std::invalid_argument);
}

TEST(IcoFormat, IconsAreSavedAsFilesThatShowTheSamePicture) {
    char system[MAX_PATH];
    ::GetSystemDirectoryA(system, MAX_PATH);
    const std::string library = std::string(system) + "\\user32.dll";
    HICON small = nullptr, large = nullptr;
    ASSERT_EQ(::ExtractIconExA(library.c_str(), 1, &large, &small, 1), 2u);
    // Monochrome: a black square with a transparent frame, on white.
    BYTE andBits[32 * 4], xorBits[32 * 4] = {};
    for (int y = 0; y < 32; ++y)
        for (int b = 0; b < 4; ++b)
            andBits[y * 4 + b] = y < 4 || y >= 28 || b == 0 || b == 3;
    HICON mono = ::CreateIcon(nullptr, 32, 32, 1, 1, andBits, xorBits);
    ASSERT_TRUE(mono);

    for (HICON icon : {small, large, mono}) {
        std::string file = IcoFileOf(icon);
        auto entries = ParseIcoDirectory(file);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        const IcoEntry& e = (*entries)[0];
        EXPECT_EQ(e.bitCount, icon == mono ? 1 : 32);
        std::vector<DWORD> aligned((e.size + 3) / 4);
        memcpy(aligned.data(), file.data() + e.offset, e.size);
        HICON loaded = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(aligned.data()), e.size,
                                                  TRUE, 0x00030000, e.width, e.height, 0);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(IconPixelsOverWhite(loaded), IconPixelsOverWhite(icon));
        ::DestroyIcon(loaded);
        ::DestroyIcon(icon);
    }
}

TEST(IcoFormat, ContentTypeVouchesForAnIconWhenItNamesOne) {
    struct Case {
        const char* type;
        bool icon;
    } cases[] = {{"image/x-icon", true},
                 {"image/vnd.microsoft.icon", true},
                 {"IMAGE/X-ICON; charset=binary", true},
                 {"text/html", false},
                 {"image/png", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ContentTypeNamesIcon(c.type), c.icon) << c.type;
}

TEST(IcoFormat, AFileIsStaleOnlyWhenOlderThanSevenDays) {
    const uint64_t now = 133000000000000000ULL;
    struct Case {
        const char* name;
        uint64_t lastWrite;
        bool stale;
    } cases[] = {
        {"just written", now, false},
        {"a day old", now - kTicksPerDay, false},
        {"exactly seven days", now - 7 * kTicksPerDay, false},
        {"seven days and 100 ns", now - 7 * kTicksPerDay - 1, true},
        {"seven days and a minute", now - 7 * kTicksPerDay - kMinute, true},
        {"from the future", now + 30 * kTicksPerDay, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStale(now, c.lastWrite), c.stale) << c.name;
}

// ---- The HTTP client ----

class HttpClient : public ::testing::Test {
  protected:
    LoopbackHttpServer server;
};

TEST_F(HttpClient, HandsBackStatusContentTypeAndBodyAsSentWithItsUserAgent) {
    server.Answer("/a.ico?v=2",
                  Reply(200, "image/x-icon; charset=binary", std::string("\0\1\2ico", 6)));
    HttpResponse r = HttpGet(server.Url("/a.ico?v=2"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "image/x-icon; charset=binary");
    EXPECT_EQ(r.body, std::string("\0\1\2ico", 6));
    EXPECT_NE(server.LastRequest("/a.ico?v=2")
                  .find("User-Agent: Mozilla/3.0 (compatible; Brimlore-Expert)\r\n"),
              std::string::npos)
        << server.LastRequest("/a.ico?v=2");

    server.Answer("/plain", Reply(200, "", "text"));
    EXPECT_EQ(HttpGet(server.Url("/plain")).contentType, "");
}

TEST_F(HttpClient, ErrorStatusesAreResponsesAndMovesAreFollowed) {
    HttpResponse missing = HttpGet(server.Url("/nowhere"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found");

    server.Answer("/moved", Reply(302, "text/html", "moved").Header("Location: /elsewhere"));
    server.Answer("/elsewhere", Reply(200, "image/x-icon", SolidIcon(kRed)));
    HttpResponse moved = HttpGet(server.Url("/moved"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, SolidIcon(kRed));
    EXPECT_EQ(server.Requests("/elsewhere"), 1);
    // A 3xx that is no move is an answer like any other.
    server.Answer("/choices", Reply(300, "text/html", "choose").Header("Location: /elsewhere"));
    EXPECT_EQ(HttpGet(server.Url("/choices")).status, 300);
    EXPECT_EQ(server.Requests("/elsewhere"), 1);
}

TEST_F(HttpClient, EveryRequestGoesToTheServerNotToACache) {
    server.Answer("/f.ico", Reply(200, "image/x-icon", "first"));
    EXPECT_EQ(HttpGet(server.Url("/f.ico")).body, "first");
    server.Answer("/f.ico", Reply(200, "image/x-icon", "second"));
    EXPECT_EQ(HttpGet(server.Url("/f.ico")).body, "second");
    EXPECT_EQ(server.Requests("/f.ico"), 2);
    EXPECT_NE(server.LastRequest("/f.ico").find("no-cache"), std::string::npos)
        << server.LastRequest("/f.ico");
    EXPECT_EQ(server.LastRequest("/f.ico").find("Cookie"), std::string::npos);
}

// ---- FetchMenuIcon ----

class FaviconCache : public IconCacheFixture {
  protected:
    void SetUp() override {
        IconCacheFixture::SetUp();
        SetLanguageChoice(0);
    }
};

TEST_F(FaviconCache, BuiltInMsdnIconIsOneEightBitImageOf1406Bytes) {
    std::string icon = BuiltInIcon();
    ASSERT_EQ(icon.size(), 1406u);
    auto entries = ParseIcoDirectory(icon);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].width, 16);
    EXPECT_EQ((*entries)[0].height, 16);
    EXPECT_EQ((*entries)[0].bitCount, 8);
}

TEST_F(FaviconCache, FirstStartWithTheDefaultEntriesOffline) {
    if (!OnlyLoopback())
        GTEST_SKIP() << "runs only where nothing but loopback is reachable (tools/run-tests.sh)";
    ::RemoveDirectoryA(SettingsFolder().c_str()); // no settings at all
    // As construction calls it with the defaults: the old-help entry, then Google alone.
    HICON viewer = ViewerIcon();
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(0, source_)) != kNoIcon, viewer != nullptr);
    ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)),
              kNoIcon); // the public host is out of reach here
    EXPECT_LT(::GetTickCount64() - start, 10000u);
    EXPECT_EQ(PathExists(Cache("help.ico")), viewer != nullptr);
    if (viewer) ::DestroyIcon(viewer);
    EXPECT_FALSE(PathExists(Cache("google.ico")));
    EXPECT_EQ(Key("Google", "Favicon"), "http://www.google.com/favicon.ico");
    for (const char* section : {"DelphiPraxis", "Delphi-Forum", "MSDN"})
        EXPECT_EQ(Key(section, "Favicon"), "<absent>") << section;
}

TEST_F(FaviconCache, FaviconKeysAreCompletedOnEveryCallAndKeptWhenPresent) {
    // Fresh cache files: no download follows, the keys are written all the same.
    struct Case {
        int language, index;
        const char *section, *file, *url;
    } cases[] = {
        {0, 1, "Google", "google.ico", "http://www.google.com/favicon.ico"},
        {1, 1, "Google", "google.ico", "http://www.google.de/favicon.ico"},
        {0, 2, "DelphiPraxis", "dp.ico", "http://www.delphipraxis.net/favicon.ico"},
        {0, 3, "Delphi-Forum", "df.ico", "http://www.delphi-forum.de/favicon.ico"},
        {0, 4, "MSDN", "msdn.ico", "http://msdn.microsoft.com/favicon.ico"},
    };
    for (int mode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.section) + " mode " + std::to_string(mode));
            ::DeleteFileA(Ini().c_str());
            source_.mode = mode;
            SetLanguageChoice(c.language);
            Plant(c.file, SolidIcon(kBlue), kFresh);
            EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(c.index, source_)), kBlue);
            EXPECT_EQ(Key(c.section, "Favicon"), c.url);
        }
    }
    // A value of the user's stays as it is, an empty one too.
    for (const char* value : {"http://127.0.0.1:1/mine.ico", ""}) {
        SetKey("Google", "Favicon", value);
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kBlue);
        EXPECT_EQ(Key("Google", "Favicon"), value);
    }
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(FaviconCache, WarmCacheFilesAreShownWithoutAnyRequest) {
    struct Entry {
        int index;
        const char *section, *file;
        uint32_t color;
    } entries[] = {{1, "Google", "google.ico", kRed},
                   {2, "DelphiPraxis", "dp.ico", kGreen},
                   {3, "Delphi-Forum", "df.ico", kBlue},
                   {4, "MSDN", "msdn.ico", kYellow}};
    // First start: each entry downloads its own icon once.
    for (const Entry& e : entries)
        Serve(e.section, std::string("/") + e.file, Reply(200, "image/x-icon", SolidIcon(e.color)));
    for (const Entry& e : entries) {
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(e.index, source_)), e.color) << e.section;
        EXPECT_EQ(ReadWholeFile(Cache(e.file)), SolidIcon(e.color)) << e.section;
        EXPECT_EQ(server.Requests(std::string("/") + e.file), 1) << e.section;
        EXPECT_NE(server.LastRequest(std::string("/") + e.file)
                      .find("User-Agent: Mozilla/3.0 (compatible; Brimlore-Expert)"),
                  std::string::npos);
    }
    // Later starts, in either mode: the files alone.
    for (int mode : {1, 2}) {
        source_.mode = mode;
        for (const Entry& e : entries)
            EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(e.index, source_)), e.color);
    }
    EXPECT_EQ(server.TotalRequests(), 4);
}

TEST_F(FaviconCache, TheModeDecidesWhetherAFileIsFetchedTestedOrRenewed) {
    enum Planted { kNone, kFreshFile, kStaleFile, kDamaged, kOversized };
    struct Case {
        int mode;
        Planted planted;
        int requests;
        uint32_t shown; // kGreen served, kBlue planted
    } cases[] = {
        {0, kNone, 0, kNoIcon},
        {0, kStaleFile, 0, kNoIcon},
        {-1, kStaleFile, 0, kNoIcon},
        {1, kNone, 1, kGreen},
        {1, kFreshFile, 0, kBlue},
        {1, kStaleFile, 1, kGreen},
        {1, kDamaged, 1, kGreen},
        {2, kNone, 1, kGreen},
        {2, kStaleFile, 0, kBlue},
        {2, kDamaged, 0, kNoIcon},
        {5, kFreshFile, 0, kBlue},
        {5, kStaleFile, 1, kGreen},
        {5, kDamaged, 1, kGreen},
        // Over the size limit: no icon, so deleted and downloaded again at once in mode 1.
        {1, kOversized, 1, kGreen},
        {2, kOversized, 0, kNoIcon},
    };
    const std::string damaged = "GIF89a, not an icon at all";
    const std::string oversized = SolidIcon(kBlue) + std::string(kMaxIconFileBytes, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " planted " + std::to_string(c.planted));
        RemoveSettingsFolders();
        GetSettingsFolder(true);
        const std::string path = "/g" + std::to_string(&c - cases) + ".ico";
        Serve("Google", path, Reply(200, "image/x-icon", SolidIcon(kGreen)));
        if (c.planted != kNone)
            Plant("google.ico",
                  c.planted == kDamaged     ? damaged
                  : c.planted == kOversized ? oversized
                                            : SolidIcon(kBlue),
                  c.planted == kStaleFile ? kStale : kFresh);
        const std::string before = ReadWholeFile(Cache("google.ico"));
        // The mode as construction hands it down: LoadFavicon read by ReadFaviconMode.
        SettingsFile settings(Ini());
        settings.WriteInteger("Brimlore", "LoadFavicon", c.mode);
        source_.mode = ReadFaviconMode(settings);
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), c.shown);
        EXPECT_EQ(server.Requests(path), c.requests);
        if (c.mode <= 0) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), before); // not touched
        }
        if (c.mode == 2 && c.planted == kOversized) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), oversized); // never judged in mode 2
        }
        if (c.mode == 2 && c.planted == kDamaged) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), damaged); // kept at every start
            EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kNoIcon);
            EXPECT_EQ(server.Requests(path), 0);
        }
    }
    // No favicons: the web entries do not even write their keys; the old-help icon stays.
    RemoveSettingsFolders();
    source_.mode = 0;
    for (int index = 1; index <= 4; ++index)
        EXPECT_EQ(FetchMenuIcon(index, source_), nullptr);
    EXPECT_FALSE(PathExists(Ini()));
    GetSettingsFolder(true);
    Plant("help.ico", SolidIcon(kRed), kFresh);
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(0, source_)), kRed);
}

// A damaged file is deleted under the settings lock, and only while it is the file judged:
// another IDE's fresh icon renamed into place after the judgement stays.
TEST_F(FaviconCache, ADamagedFileIsDeletedOnlyWhileItIsTheFileJudged) {
    const std::string path = Cache("google.ico");
    struct Case {
        const char* name;
        std::string meanwhile; // put in place after the judgement; "" for nothing
        bool goes;
    } cases[] = {
        {"the file judged", "", true},
        {"another IDE's fresh icon", SolidIcon(kGreen), false},
        {"another damaged file of the same size", std::string(26, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant("google.ico", "GIF89a, not an icon at all", kStale);
        std::optional<JudgedCacheFile> judged = OpenCacheFile(path);
        ASSERT_TRUE(judged && judged->bytes);
        if (!c.meanwhile.empty()) ReplaceCacheFile(path, c.meanwhile);
        EXPECT_EQ(DeleteDamagedCacheFile(path, *judged), c.goes);
        EXPECT_EQ(PathExists(path), !c.goes);
        if (!c.goes) {
            EXPECT_EQ(ReadWholeFile(path), c.meanwhile);
        }
    }
    // While another IDE holds the settings lock, the delete waits for it.
    Plant("google.ico", "GIF89a, not an icon at all", kStale);
    std::optional<JudgedCacheFile> judged = OpenCacheFile(path);
    ASSERT_TRUE(judged);
    HANDLE locked = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        SettingsLock lock(Ini());
        ::SetEvent(locked);
        ::WaitForSingleObject(release, 10000);
    });
    ASSERT_EQ(::WaitForSingleObject(locked, 10000), WAIT_OBJECT_0);
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool deleted = false;
    std::thread deleter([&] {
        deleted = DeleteDamagedCacheFile(path, *judged);
        ::SetEvent(done);
    });
    EXPECT_EQ(::WaitForSingleObject(done, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(PathExists(path));
    ::SetEvent(release);
    EXPECT_EQ(::WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    other.join();
    deleter.join();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(PathExists(path));
    for (HANDLE event : {locked, release, done})
        ::CloseHandle(event);
}

TEST_F(FaviconCache, LoadFaviconIsReadAsTheModeAndCompleted) {
    struct Case {
        const char* stored; // nullptr: absent
        int mode;
        const char* after;
    } cases[] = {
        {nullptr, 1, "1"}, {"0", 0, "0"},   {"1", 1, "1"},    {"2", 2, "2"},
        {"5", 1, "5"},     {"-1", -1, "1"}, {"-7", -7, "-7"}, {"many", 1, "1"},
    };
    for (const Case& c : cases) {
        ::DeleteFileA(Ini().c_str());
        if (c.stored) SetKey("Brimlore", "LoadFavicon", c.stored);
        SettingsFile settings(Ini());
        EXPECT_EQ(ReadFaviconMode(settings), c.mode) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(Key("Brimlore", "LoadFavicon"), c.after) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(FaviconCache, SevenDaysOldIsFreshAndAMinuteMoreIsRenewed) {
    Serve("Google", "/g.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    // Seven days to within the seconds this test takes.
    Plant("google.ico", SolidIcon(kBlue), 7 * kTicksPerDay - kMinute / 12);
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kBlue);
    EXPECT_EQ(server.Requests("/g.ico"), 0);

    Plant("google.ico", SolidIcon(kBlue), 7 * kTicksPerDay + kMinute);
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kGreen);
    EXPECT_EQ(server.Requests("/g.ico"), 1);
    EXPECT_LT(NowFileTicks() - LastWriteTicks(Cache("google.ico")), kMinute);
}

TEST_F(FaviconCache, ResponsesAreStoredOnlyAsTheRulesSay) {
    const std::string page = "<html><head><title>Welcome</title></head><body>Hi</body></html>";
    const std::string noIcon = "this is not an icon";
    char system[MAX_PATH];
    ::GetSystemDirectoryA(system, MAX_PATH);
    const std::string program = ReadWholeFile(std::string(system) + "\\notepad.exe"); // has an icon
    ASSERT_FALSE(program.empty());
    enum Older { kNoOlder, kOlder };
    enum After { kNoFile, kBody, kOlderFile, kBuiltIn };
    struct Case {
        const char* name;
        const char* section;
        Reply reply;
        Older older;
        After after;
        uint32_t shown;
    } cases[] = {
        {"200 page", "Google", {200, "text/html", page}, kNoOlder, kNoFile, kNoIcon},
        {"200 page over an older file",
         "Google",
         {200, "text/html", page},
         kOlder,
         kNoFile,
         kNoIcon},
        {"200 icon type, no icon",
         "Google",
         {200, "image/x-icon", noIcon},
         kNoOlder,
         kBody,
         kNoIcon},
        {"200 icon type, a program with icons",
         "Google",
         {200, "image/x-icon", program},
         kNoOlder,
         kBody,
         kNoIcon},
        {"200 icon type in capitals, no icon",
         "Google",
         {200, "Image/X-Icon", noIcon},
         kNoOlder,
         kBody,
         kNoIcon},
        {"200 icon as image/png",
         "Google",
         {200, "image/png", SolidIcon(kGreen)},
         kNoOlder,
         kBody,
         kGreen},
        {"200 icon without type", "Google", {200, "", SolidIcon(kGreen)}, kNoOlder, kBody, kGreen},
        {"200 empty body", "Google", {200, "image/x-icon", ""}, kOlder, kOlderFile, kBlue},
        {"404 over an older file", "Google", {404, "text/html", page}, kOlder, kOlderFile, kBlue},
        {"404", "Google", {404, "text/html", page}, kNoOlder, kNoFile, kNoIcon},
        {"500 with an icon",
         "Google",
         {500, "image/x-icon", SolidIcon(kGreen)},
         kNoOlder,
         kNoFile,
         kNoIcon},
        {"302 to an address that is not found", "Google",
         Reply(302, "text/html", "").Header("Location: /g.ico"), kNoOlder, kNoFile, kNoIcon},
        {"body over the limit",
         "Google",
         {200, "image/x-icon", SolidIcon(kGreen) + std::string(1 << 20, '\0')},
         kOlder,
         kOlderFile,
         kBlue},
        {"MSDN 404", "MSDN", {404, "text/html", page}, kNoOlder, kBuiltIn, kNoIcon},
        {"MSDN 302 to an address that is not found", "MSDN",
         Reply(302, "text/html", "").Header("Location: /m.ico"), kOlder, kBuiltIn, kNoIcon},
        {"MSDN body over the limit",
         "MSDN",
         {200, "image/x-icon", SolidIcon(kGreen) + std::string(1 << 20, '\0')},
         kOlder,
         kBuiltIn,
         kNoIcon},
        {"MSDN endless body", "MSDN", Reply(200, "image/x-icon", page).Endless(), kNoOlder,
         kBuiltIn, kNoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool msdn = std::string(c.section) == "MSDN";
        const char* file = msdn ? "msdn.ico" : "google.ico";
        ::DeleteFileA(Cache(file).c_str());
        const std::string path = "/r" + std::to_string(&c - cases) + ".ico";
        Serve(c.section, path, c.reply);
        if (c.older) Plant(file, SolidIcon(kBlue), kStale);
        const uint64_t olderWrite = LastWriteTicks(Cache(file));

        HICON icon = FetchMenuIcon(msdn ? 4 : 1, source_);
        EXPECT_EQ(server.Requests(path), 1);
        switch (c.after) {
        case kNoFile:
            EXPECT_FALSE(PathExists(Cache(file)));
            break;
        case kBody:
            EXPECT_EQ(ReadWholeFile(Cache(file)), c.reply.body);
            break;
        case kOlderFile:
            EXPECT_EQ(ReadWholeFile(Cache(file)), SolidIcon(kBlue));
            EXPECT_EQ(LastWriteTicks(Cache(file)), olderWrite); // so the next start tries again
            break;
        case kBuiltIn:
            EXPECT_EQ(ReadWholeFile(Cache(file)), BuiltInIcon());
            break;
        }
        if (c.after == kBuiltIn)
            EXPECT_NE(icon, nullptr);
        else
            EXPECT_EQ(TakeIconCentreColor(icon), c.shown);
        if (c.after == kBuiltIn && icon) ::DestroyIcon(icon);
    }

    // The file that claimed to be an icon is deleted by the next start's test and fetched anew.
    ::DeleteFileA(Cache("google.ico").c_str());
    Serve("Google", "/again.ico", Reply(200, "image/x-icon", noIcon));
    EXPECT_EQ(FetchMenuIcon(1, source_), nullptr);
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), noIcon);
    server.Answer("/again.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kGreen);
    EXPECT_EQ(server.Requests("/again.ico"), 2);
}

TEST_F(FaviconCache, UnreachableOrUnusableAddressesCountAsOffline) {
    const std::string unused = std::to_string(LoopbackHttpServer::UnusedPort());
    const std::string values[] = {"http://127.0.0.1:" + unused + "/favicon.ico", "", "not a url",
                                  "ftp://127.0.0.1/favicon.ico", "http://"};
    for (const std::string& value : values) {
        SCOPED_TRACE("Favicon=" + value);
        for (const char* file : {"google.ico", "msdn.ico"})
            ::DeleteFileA(Cache(file).c_str());
        SetKey("Google", "Favicon", value);
        SetKey("MSDN", "Favicon", value);
        ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(FetchMenuIcon(1, source_), nullptr);
        EXPECT_FALSE(PathExists(Cache("google.ico")));
        // The MSDN entry falls back on its built-in icon.
        HICON msdn = FetchMenuIcon(4, source_);
        EXPECT_NE(msdn, nullptr);
        if (msdn) ::DestroyIcon(msdn);
        EXPECT_EQ(ReadWholeFile(Cache("msdn.ico")), BuiltInIcon());
        EXPECT_LT(::GetTickCount64() - start, 5000u);
        EXPECT_EQ(Key("Google", "Favicon"), value);
    }
    // Offline with an older file: Google keeps it, MSDN takes the built-in icon in its place.
    Plant("google.ico", SolidIcon(kBlue), kStale);
    Plant("msdn.ico", SolidIcon(kBlue), kStale);
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kBlue);
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kBlue));
    EXPECT_NE(TakeIconCentreColor(FetchMenuIcon(4, source_)), kBlue);
    EXPECT_EQ(ReadWholeFile(Cache("msdn.ico")), BuiltInIcon());
}

// Today's web: addresses that move to https, https ones and moves between plain ones give the
// site's icon, cached and shown; a failed move or TLS connection keeps the older file as it was.
TEST_F(FaviconCache, MovedAndHttpsAddressesGiveTheSitesIconAndFailuresKeepTheOlderOne) {
    ASSERT_TRUE(TlsFront::AuthorityTrusted())
        << "the test authority is not in the prefix's ROOT store (tools/run-tests.sh adds it)";
    LoopbackHttpServer other;
    using C = TlsFront::Certificate;
    TlsFront front({{C::Trusted, server.Port()}, {C::Untrusted, server.Port()}});
    auto move = [](const std::string& to) {
        return Reply(301, "text/html", "moved").Header("Location: " + to);
    };
    server.Answer("/green.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    server.Answer("/to-https", move(front.Url(0, "/green.ico")));
    server.Answer("/to-other", move(other.Url("/yellow.ico")));
    other.Answer("/yellow.ico", Reply(200, "image/vnd.microsoft.icon", SolidIcon(kYellow)));
    server.Answer("/to-untrusted", move(front.Url(1, "/green.ico")));
    server.Answer("/to-ftp", move("ftp://127.0.0.1/green.ico"));
    server.Answer("/loop", move("/loop"));
    struct Case {
        const char* name;
        std::string url;
        uint32_t shown; // kBlue: the older file kept
    } cases[] = {
        {"a move to https", server.Url("/to-https"), kGreen},
        {"https", front.Url(0, "/green.ico"), kGreen},
        {"a move between plain addresses", server.Url("/to-other"), kYellow},
        {"a move to an untrusted certificate", server.Url("/to-untrusted"), kBlue},
        {"an untrusted certificate", front.Url(1, "/green.ico"), kBlue},
        {"a move to ftp:", server.Url("/to-ftp"), kBlue},
        {"a loop", server.Url("/loop"), kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant("google.ico", SolidIcon(kBlue), kStale);
        const uint64_t olderWrite = LastWriteTicks(Cache("google.ico"));
        SetKey("Google", "Favicon", c.url);
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), c.shown);
        if (c.shown == kBlue) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kBlue));
            EXPECT_EQ(LastWriteTicks(Cache("google.ico")), olderWrite);
        } else {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(c.shown));
            // Cached: the next start shows it without asking anyone.
            int asked = server.TotalRequests() + other.TotalRequests();
            EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), c.shown);
            EXPECT_EQ(server.TotalRequests() + other.TotalRequests(), asked);
        }
    }
    EXPECT_EQ(server.Requests("/loop"), 1);
}

TEST_F(FaviconCache, SilentHostsHoldTheStartOnlyForTheTimeOuts) {
    Serve("Google", "/silent.ico", Reply().Silent());
    Serve("MSDN", "/silent.ico", Reply().Silent());
    for (int index : {1, 4}) {
        ULONGLONG start = ::GetTickCount64();
        HICON icon = FetchMenuIcon(index, source_);
        EXPECT_LT(::GetTickCount64() - start, 10500u) << index;
        EXPECT_EQ(icon != nullptr, index == 4) << index; // MSDN: the built-in icon
        if (icon) ::DestroyIcon(icon);
    }
    EXPECT_FALSE(PathExists(Cache("google.ico")));
    EXPECT_EQ(ReadWholeFile(Cache("msdn.ico")), BuiltInIcon());
}

TEST_F(FaviconCache, HelpIconComesFromTheViewerOnceAndIsNeverRenewed) {
    // Missing: saved from the viewer's icon number 1, which it then shows; nothing without one.
    HICON viewer = ViewerIcon();
    HICON icon = FetchMenuIcon(0, source_);
    EXPECT_EQ(icon != nullptr, viewer != nullptr);
    EXPECT_EQ(PathExists(Cache("help.ico")), viewer != nullptr);
    if (viewer && icon) {
        EXPECT_EQ(IconPixelsOverWhite(icon), IconPixelsOverWhite(viewer));
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), IcoFileOf(viewer));
    }
    if (icon) ::DestroyIcon(icon);
    if (viewer) ::DestroyIcon(viewer);

    // Present, even old or damaged: used as it is, whatever the mode; the viewer is left alone.
    for (int mode : {1, 2, 0}) {
        source_.mode = mode;
        Plant("help.ico", SolidIcon(kRed), 30 * kTicksPerDay);
        const uint64_t written = LastWriteTicks(Cache("help.ico"));
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(0, source_)), kRed);
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), SolidIcon(kRed));
        EXPECT_EQ(LastWriteTicks(Cache("help.ico")), written);

        Plant("help.ico", "damaged", kFresh);
        EXPECT_EQ(FetchMenuIcon(0, source_), nullptr);
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), "damaged");
    }
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(FaviconCache, EntriesOutsideTheTableHaveNoIcon) {
    for (int index : {-1, 5, 100})
        EXPECT_EQ(FetchMenuIcon(index, source_), nullptr) << index;
}

// ---- Through the IDE ----

TEST_F(FaviconCache, TheIdeStartShowsTheIconsInTheHelpMenu) {
    struct Case {
        const char* loadFavicon;
        bool fetched;
        const char* after;
    } cases[] = {{"5", true, "5"}, {"-1", false, "1"}, {"0", false, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LoadFavicon=") + c.loadFavicon);
        RemoveSettingsFolders();
        GetSettingsFolder(true);
        SetKey("Brimlore", "LoadFavicon", c.loadFavicon);
        const std::string path = std::string("/ide") + c.loadFavicon + ".ico";
        Serve("Google", path, Reply(200, "image/x-icon", SolidIcon(kGreen)));
        for (const char* section : {"DelphiPraxis", "Delphi-Forum", "MSDN"})
            SetKey(section, "Favicon", server.Url("/inactive.ico"));
        SetKey("QuoteOfTheDay", "Active", "0"); // its hosts are public ones
        Plant("help.ico", SolidIcon(kRed), kStale);

        // The download runs beside the start, which does not wait for it: the menu is listed
        // until the icon has had time to come, and the last listing counts.
        std::string script = "menu\n";
        for (int i = 0; i < 8; ++i)
            script += "wait 250\nmenu\n";
        HostRun run = RunHost(script);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::string>*google = nullptr, *help = nullptr;
        for (auto& r : run.records) {
            if (r.size() == 4 && r[0] == "menu" && r[1] == "Google") google = &r;
            if (r.size() == 4 && r[0] == "menu" && r[1] == "&Brimlore") help = &r;
        }
        ASSERT_TRUE(google && help) << run.output;

        EXPECT_EQ(server.Requests(path), c.fetched ? 1 : 0);
        EXPECT_EQ(server.Requests("/inactive.ico"), 0);
        EXPECT_EQ(PathExists(Cache("google.ico")), c.fetched);
        EXPECT_EQ((*google)[3] != "153", c.fetched) << run.output;
        EXPECT_EQ(Key("Brimlore", "LoadFavicon"), c.after);
        EXPECT_NE((*help)[3], "-1") << run.output; // the planted help.ico, in every mode
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), SolidIcon(kRed));
    }
}

// The whole way in the IDE: the Help menu's Google entry shows the icon that its favicon
// address moved to over https.
TEST_F(FaviconCache, TheIdeShowsAnIconMovedToHttps) {
    ASSERT_TRUE(TlsFront::AuthorityTrusted())
        << "the test authority is not in the prefix's ROOT store (tools/run-tests.sh adds it)";
    TlsFront front({{TlsFront::Certificate::Trusted, server.Port()}});
    server.Answer("/secure.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    Serve("Google", "/moved.ico",
          Reply(301, "text/html", "moved").Header("Location: " + front.Url(0, "/secure.ico")));
    SetKey("QuoteOfTheDay", "Active", "0"); // its hosts are public ones
    HostRun run = RunHost("await-image Google 8000\nmenu\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string>* google = nullptr;
    for (auto& r : run.records)
        if (r.size() == 4 && r[0] == "menu" && r[1] == "Google") google = &r;
    ASSERT_TRUE(google) << run.output;
    EXPECT_NE((*google)[3], "153") << run.output;
    EXPECT_EQ(server.Requests("/moved.ico"), 1);
    EXPECT_EQ(server.Requests("/secure.ico"), 1);
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kGreen));
}

namespace {

// An ICO file whose directory has `count` entries, every one naming the same 256 x 256 image of
// 32 bits; entry i claims the width `width(i)` (0 stands for 256) and, when `oversize`, one
// byte more than any image of at most 256 x 256 pixels can need.
std::string ManyEntryIco(size_t count, int (*width)(size_t), bool oversize = false) {
    IcoImage image;
    image.width = image.height = 256;
    image.colorBits.assign(DibStride(256, 32) * 256, '\x40');
    image.maskBits.assign(DibStride(256, 1) * 256, '\0');
    std::string one = BuildIcoFile(image);
    std::string bits = one.substr(22);
    if (oversize) bits.resize(kMaxIcoImageBytes + 1, '\0');
    uint32_t size = static_cast<uint32_t>(bits.size());
    uint32_t offset = static_cast<uint32_t>(6 + 16 * count);
    std::string out;
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(v >> 8 * i & 0xFF);
    };
    put(0, 2), put(1, 2), put(static_cast<uint32_t>(count), 2);
    for (size_t i = 0; i < count; ++i) {
        put(static_cast<uint32_t>(width(i)) & 0xFF, 1), put(0, 1), put(0, 1), put(0, 1);
        put(1, 2), put(32, 2), put(size, 4), put(offset, 4);
    }
    return out + bits;
}

} // namespace

TEST_F(FaviconCache, AnyIconFileIsJudgedInBoundedTime) {
    struct Case {
        const char* name;
        std::string file;
        bool shown;
    } cases[] = {
        {"45000 entries repeating one 256x256 image", ManyEntryIco(45000, [](size_t) { return 0; }),
         false},
        {"65 entries, one too many", ManyEntryIco(65, [](size_t) { return 0; }), false},
        {"64 entries repeating one image", ManyEntryIco(64, [](size_t) { return 0; }), true},
        {"64 entries claiming 64 sizes", ManyEntryIco(64, [](size_t i) { return int(i) * 4; }),
         true},
        {"an image larger than 256x256 needs",
         ManyEntryIco(
             1, [](size_t) { return 0; }, true),
         false},
    };
    Serve("Google", "/gone.ico", Reply(404, "text/html", "gone"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 1024u * 1024u);
        Plant("google.ico", c.file, kFresh);
        ULONGLONG start = ::GetTickCount64();
        UniqueIcon icon(FetchMenuIcon(1, source_));
        ULONGLONG took = ::GetTickCount64() - start;
        EXPECT_EQ(icon.get() != nullptr, c.shown);
        EXPECT_LT(took, 2000u);
        std::printf("%-45s %7zu bytes  %4llu ms\n", c.name, c.file.size(), took);
    }
}

// ---- Images judged by their headers before any is decoded

TEST(IcoFormat, ImagesDeclareTheirSizeInTheirOwnHeaders) {
    std::string png = ZeroPng(16, 16, 8, 6, 16);
    auto patched = [](std::string s, size_t at, const std::string& bytes) {
        return s.replace(at, bytes.size(), bytes);
    };
    constexpr int64_t kNo = -1;
    struct Case {
        const char* name;
        std::string image;
        int64_t width, height; // kNo: no header that is read
        bool decodes;
    } cases[] = {
        {"PNG 16x16 RGBA", png, 16, 16, true},
        {"PNG 256x256 RGBA", ZeroPng(256, 256, 8, 6, 1), 256, 256, true},
        {"PNG 256x256 grey, 1 bit", ZeroPng(256, 256, 1, 0, 1), 256, 256, true},
        {"PNG 257x1", ZeroPng(257, 1, 8, 6, 1), 257, 1, false},
        {"PNG 1x257", ZeroPng(1, 257, 8, 6, 1), 1, 257, false},
        {"PNG 10000x10000, 1 bit", ZeroPng(10000, 10000, 1, 0, 1), 10000, 10000, false},
        {"PNG 256x256 RGBA of 16 bits: 512 KB", ZeroPng(256, 256, 16, 6, 1), 256, 256, false},
        {"PNG 4294967295 wide", patched(png, 16, "\xFF\xFF\xFF\xFF"), kNo, 0, false},
        {"PNG 0 high", patched(png, 20, std::string(4, '\0')), kNo, 0, false},
        {"PNG colour type 5", patched(png, 25, "\x05"), kNo, 0, false},
        {"PNG RGBA of 4 bits", patched(png, 24, "\x04"), kNo, 0, false},
        {"PNG whose first chunk is not IHDR", patched(png, 12, "IDAT"), kNo, 0, false},
        {"PNG cut inside IHDR", png.substr(0, 24), kNo, 0, false},
        {"DIB 16x16, 32 bits", DibHeader(16, 32, 32), 16, 16, true},
        {"DIB 256x256, 32 bits", DibHeader(256, 512, 32), 256, 256, true},
        {"DIB 16x16 top-down", DibHeader(16, -32, 8), 16, 16, true},
        {"DIB 16x16 core header", std::string("\x0C\0\0\0\x10\0\x20\0\x01\0\x04\0", 12), 16, 16,
         true},
        {"DIB 257x257", DibHeader(257, 514, 32), 257, 257, false},
        {"DIB declaring 30000x30000", DibHeader(30000, 60000, 32), 30000, 30000, false},
        {"DIB of 2^31 - 1 rows", DibHeader(16, 0x7FFFFFFF, 1), 16, 0x3FFFFFFF, false},
        {"DIB height 0", DibHeader(16, 0, 32), kNo, 0, false},
        {"DIB width -16", DibHeader(-16, 32, 32), kNo, 0, false},
        {"DIB of 64 bits", DibHeader(16, 32, 64), kNo, 0, false},
        {"DIB RLE8", DibHeader(16, 32, 8, 1), kNo, 0, false},
        {"DIB holding a JPEG", DibHeader(16, 32, 0, 4), kNo, 0, false},
        {"DIB of an unknown header size", DibHeader(16, 32, 32, 0, 41), kNo, 0, false},
        {"DIB cut short", DibHeader(16, 32, 32).substr(0, 20), kNo, 0, false},
        {"nothing", "", kNo, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto declared = ReadDeclaredImage(c.image);
        ASSERT_EQ(declared.has_value(), c.width != kNo);
        if (declared) {
            EXPECT_EQ(declared->width, c.width);
            EXPECT_EQ(declared->height, c.height);
            EXPECT_EQ(declared->png, c.image.substr(0, 4) == "\x89PNG");
        }
        EXPECT_EQ(declared && MayDecode(*declared), c.decodes);
    }
}

// Files small on disk that would decode to gigabytes: judged by their headers in milliseconds
// and a few MB, whether cached or freshly downloaded; an acceptable PNG image still shows.
TEST_F(FaviconCache, IconBombsAreJudgedWithoutDecoding) {
    struct Case {
        const char* name;
        std::string file;
        bool shown;
    } cases[] = {
        {"PNG 16x16 grey (shown)", IcoOf(ZeroPng(16, 16, 8, 0, 16)), true},
        {"PNG 10000x10000, 1 bit", IcoOf(ZeroPng(10000, 10000, 1, 0, 10000)), false},
        {"PNG 10000x10000 RGBA", IcoOf(ZeroPng(10000, 10000, 8, 6, 64)), false},
        {"BMP declaring 30000x30000", IcoOf(DibHeader(30000, 60000, 32) + std::string(4096, '\0')),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 128u * 1024u);
        ASSERT_TRUE(ParseIcoDirectory(c.file)); // nothing but the image's own header refuses it
        for (bool downloaded : {false, true}) {
            SCOPED_TRACE(downloaded ? "downloaded" : "cached");
            const std::string path = std::string("/bomb") + (downloaded ? "d" : "c") +
                                     std::to_string(&c - cases) + ".ico";
            // Cached: a fresh file. Downloaded: no file, the server vouching for an icon.
            Serve("Google", path,
                  downloaded ? Reply(200, "image/x-icon", c.file) : Reply(404, "text/html", ""));
            ::DeleteFileA(Cache("google.ico").c_str());
            if (!downloaded) Plant("google.ico", c.file, kFresh);
            const double peakBefore = PeakWorkingSetMiB(),
                         privateBefore = PrivateCommittedBytes() / 1048576.0;
            const double start = brimlore::CounterMs();
            HICON icon = FetchMenuIcon(1, source_);
            const double took = brimlore::CounterMs() - start;
            const double peakGrowth = PeakWorkingSetMiB() - peakBefore,
                         privateGrowth = PrivateCommittedBytes() / 1048576.0 - privateBefore;
            EXPECT_EQ(icon != nullptr, c.shown);
            if (icon) {
                EXPECT_EQ(TakeIconCentreColor(icon), 0x000000u);
            }
            // A cached file that is no icon goes; a download the server vouches for stays.
            EXPECT_EQ(PathExists(Cache("google.ico")), c.shown || downloaded);
            EXPECT_LT(took, downloaded ? 1000 : 250);
            EXPECT_LT(peakGrowth, 16);
            std::printf("%-32s %-10s %6zu bytes  %6.1f ms  peak +%.1f MiB, private %+.1f MiB\n",
                        c.name, downloaded ? "downloaded" : "cached", c.file.size(), took,
                        peakGrowth, privateGrowth);
        }
    }
}
