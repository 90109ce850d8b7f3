// The favicon cache's rules: FetchMenuIcon with its cache files in the settings folder (what is
// shown, kept, renewed, replaced by the built-in icon or deleted, the "Favicon" keys and the
// modes), against HTTP and https servers on loopback, and the icons through the IDE's start.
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
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsFront.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <fstream>
#include <thread>

using namespace brimlore;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Colours are written 0xRRGGBB, the form in which the tests compare them with TakeIconCentreColor.
// Each test icon is one solid colour, so the centre pixel tells which icon was shown.
constexpr uint32_t kRed = 0xDC0000, kGreen = 0x00A000, kBlue = 0x0000C8, kYellow = 0xE6C800;

// A day has 1440 minutes, so this is one minute in the unit of kTicksPerDay.
constexpr uint64_t kMinute = kTicksPerDay / 1440;
// The two ages lie on either side of the seven-day limit that
// SevenDaysOldIsFreshAndAMinuteMoreIsRenewed pins down, each at least a day away from it, so the
// run time of a test cannot tip them over.
constexpr uint64_t kFresh = kTicksPerDay;     // a day old
constexpr uint64_t kStale = 8 * kTicksPerDay; // more than a week old

// The built-in MSDN icon as brimlore.dll holds it.
std::string BuiltInIcon() {
    // GetModuleHandleA finds the DLL only if the process has already loaded it. Without it, or
    // without the resource, the result is an empty string.
    HMODULE dll = ::GetModuleHandleA("brimlore.dll");
    HRSRC found = dll ? ::FindResourceA(dll, "MSDN", MAKEINTRESOURCEA(10)) : nullptr;
    if (!found) return "";
    // The resource memory belongs to the module, so the bytes are copied out. The length is passed
    // along because icon data contains zero bytes, at which a plain C string would end.
    return std::string(static_cast<const char*>(::LockResource(::LoadResource(dll, found))),
                       ::SizeofResource(dll, found));
}

// Icon number 1 of the WinHelp viewer, as the old-help entry takes it; nullptr when it has none
// (Wine's viewer has a single icon).
HICON ViewerIcon() {
    // ExtractIconExA counts from zero, so number 1 is the viewer's second icon. The small size is
    // asked for, through the fourth argument.
    char windows[MAX_PATH];
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    // Set to nullptr first, so that a viewer without this icon gives a defined result.
    HICON icon = nullptr;
    ::ExtractIconExA((std::string(windows) + "\\winhlp32.exe").c_str(), 1, nullptr, &icon, 1);
    // The caller owns the handle and has to pass it to DestroyIcon.
    return icon;
}

} // namespace

// ---- FetchMenuIcon ----

class FaviconCache : public IconCacheFixture {
  protected:
    // The language decides Google's default address (.com for 0, .de for 1), so each test starts
    // from 0 whatever an earlier one in the same process chose.
    void SetUp() override {
        IconCacheFixture::SetUp();
        SetLanguageChoice(0);
    }
};

TEST_F(FaviconCache, BuiltInMsdnIconIsOneEightBitImageOf1406Bytes) {
    std::string icon = BuiltInIcon();
    // The size adds up as 6 bytes of file header, 16 of directory entry, 40 of bitmap header, 256
    // * 4 = 1024 of palette, 16 * 16 = 256 of pixels and 16 * 4 = 64 of mask: 1406.
    ASSERT_EQ(icon.size(), 1406u);
    auto entries = ParseIcoDirectory(icon);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].width, 16);
    EXPECT_EQ((*entries)[0].height, 16);
    EXPECT_EQ((*entries)[0].bitCount, 8);
}

TEST_F(FaviconCache, FirstStartWithTheDefaultEntriesOffline) {
    // The second fetch below goes to a public host, so with a real network its result and the
    // missing google.ico would depend on that host.
    if (!OnlyLoopback())
        GTEST_SKIP() << "runs only where nothing but loopback is reachable (tools/run-tests.sh)";
    ::RemoveDirectoryA(SettingsFolder().c_str()); // no settings at all
    // As construction calls it with the defaults: the old-help entry, then Google alone.
    HICON viewer = ViewerIcon();
    // Whether entry 0 has an icon depends on the machine's viewer, so the expectation is tied to
    // what ViewerIcon found instead of being fixed.
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(0, source_)) != kNoIcon, viewer != nullptr);
    ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)),
              kNoIcon); // the public host is out of reach here
    // A host out of reach may hold up the start for a while, but not for ten seconds.
    EXPECT_LT(::GetTickCount64() - start, 10000u);
    EXPECT_EQ(PathExists(Cache("help.ico")), viewer != nullptr);
    if (viewer) ::DestroyIcon(viewer);
    EXPECT_FALSE(PathExists(Cache("google.ico")));
    // The address is written although the download failed. The other sections stay without a key,
    // because a key is completed by the fetch of its own entry and not for the whole table at
    // once.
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
    // Modes 1 and 2 both leave a fresh file alone, so the key has to be written in each of them
    // without a download to prompt it.
    for (int mode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.section) + " mode " + std::to_string(mode));
            ::DeleteFileA(Ini().c_str());
            source_.mode = mode;
            // The language matters for Google alone here: index 1 appears once with each language,
            // while the other addresses are checked with 0.
            SetLanguageChoice(c.language);
            Plant(c.file, SolidIcon(kBlue), kFresh);
            EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(c.index, source_)), kBlue);
            EXPECT_EQ(Key(c.section, "Favicon"), c.url);
        }
    }
    // A value of the user's stays as it is, an empty one too.
    for (const char* value : {"http://127.0.0.1:1/mine.ico", ""}) {
        // google.ico is still the fresh blue file from the loop above and the mode is still 2, so
        // the icon comes from the file whatever the address says. An empty value counts as present
        // and is not completed.
        SetKey("Google", "Favicon", value);
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kBlue);
        EXPECT_EQ(Key("Google", "Favicon"), value);
    }
    EXPECT_EQ(server.TotalRequests(), 0);
}

// Each entry has a colour of its own, so a file or section mixed up between two entries would show
// the wrong one.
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
        // The cache holds the response body byte for byte, not an icon encoded anew.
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
    // The four requests are those of the first start; the 2 * 4 = 8 fetches after it added none.
    EXPECT_EQ(server.TotalRequests(), 4);
}

// With a mode of 0 or less a web entry shows nothing, even with a file in the cache. Mode 1
// downloads when the file is missing, more than a week old, damaged or too large. Mode 2 downloads
// only when it is missing and otherwise takes the file as it is. Mode 5 gives the results of mode
// 1.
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
    // The file begins with a good blue icon and exceeds the limit by exactly that icon's size.
    // Blue would therefore appear if the size were not checked, which makes this a different case
    // from the damaged file.
    const std::string oversized = SolidIcon(kBlue) + std::string(kMaxIconFileBytes, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " planted " + std::to_string(c.planted));
        // Keys and cache files outlive a case, so each one begins with new folders.
        RemoveSettingsFolders();
        GetSettingsFolder(true);
        // The server counts requests by path. Building the path from the case's index, "/g0.ico"
        // for the first, keeps the counts of the cases apart.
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
        // This step turns 5 into 1 before FetchMenuIcon sees it, while 0, -1 and 2 arrive
        // unchanged; LoadFaviconIsReadAsTheModeAndCompleted covers the reading by itself.
        source_.mode = ReadFaviconMode(settings);
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), c.shown);
        EXPECT_EQ(server.Requests(path), c.requests);
        if (c.mode <= 0) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), before); // not touched
        }
        if (c.mode == 2 && c.planted == kOversized) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), oversized); // never judged in mode 2
        }
        // A damaged file in mode 2 blocks the download for good: it exists, so it is not fetched,
        // and it is not tested, so it is not deleted. The second fetch plays the next start and
        // finds the same state.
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
    // The folders were removed just before, so a single key written by one of the four fetches
    // would have brought the file back.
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
        // Judging and deleting are separate calls, and the replacement below is put between them
        // to play the other IDE. The judgement is handed on to the delete, which has to notice
        // that the path now holds a different file.
        std::optional<JudgedCacheFile> judged = OpenCacheFile(path);
        // A damaged file still yields its bytes; being no icon does not make the judgement empty.
        ASSERT_TRUE(judged && judged->bytes);
        if (!c.meanwhile.empty()) ReplaceCacheFile(path, c.meanwhile);
        // The result tells whether the file was really deleted. The last case has 26 bytes, just
        // as many as the damaged text planted above, so comparing sizes would not be enough to
        // tell the two files apart.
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
    // All three events are manual-reset and start unsignalled, so once set they stay set and a
    // wait that begins late still succeeds.
    HANDLE locked = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // This thread plays the other IDE. It reports only once it holds the lock, and gives the lock
    // up by leaving its scope after the release event, or after ten seconds so that it cannot wait
    // for ever.
    std::thread other([&] {
        SettingsLock lock(Ini());
        ::SetEvent(locked);
        ::WaitForSingleObject(release, 10000);
    });
    // The deleter may start only when the lock is known to be held; otherwise it could get there
    // first and delete without waiting.
    ASSERT_EQ(::WaitForSingleObject(locked, 10000), WAIT_OBJECT_0);
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Written by the deleter thread and read here only after join, so it needs no synchronisation
    // of its own.
    bool deleted = false;
    std::thread deleter([&] {
        deleted = DeleteDamagedCacheFile(path, *judged);
        ::SetEvent(done);
    });
    // The deleter signals when its call returns, so a time-out here means that it is still
    // waiting. The cast avoids comparing signed with unsigned, since WAIT_TIMEOUT is a signed
    // constant.
    EXPECT_EQ(::WaitForSingleObject(done, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(PathExists(path));
    ::SetEvent(release);
    EXPECT_EQ(::WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    // Both threads use the events, so they have to end before the handles are closed.
    other.join();
    deleter.join();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(PathExists(path));
    for (HANDLE event : {locked, release, done})
        ::CloseHandle(event);
}

// Absent or unreadable values become mode 1 and are stored as 1. A 5 acts as 1 but stays 5 in the
// file. A -1 holds for this start only: the mode is -1, but the file then says 1, so the next
// start loads favicons again. Other negative values, such as -7, are kept.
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
    // The planted age is seven days less kMinute / 12, which is five seconds, so the file is still
    // within the limit if the fetch tests it within that time.
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kBlue);
    EXPECT_EQ(server.Requests("/g.ico"), 0);

    Plant("google.ico", SolidIcon(kBlue), 7 * kTicksPerDay + kMinute);
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kGreen);
    EXPECT_EQ(server.Requests("/g.ico"), 1);
    // The renewed file carries the time of its download, so its seven days start again from here.
    EXPECT_LT(NowFileTicks() - LastWriteTicks(Cache("google.ico")), kMinute);
}

// A 200 answer is stored if its type says icon, in any case of letters, or if its body is one. Any
// other non-empty 200 body is dropped and takes the older file with it. Another status, an empty
// or too large body or a failed move counts as no answer: Google then keeps what it had, and MSDN
// gets the built-in icon, even over an older file.
TEST_F(FaviconCache, ResponsesAreStoredOnlyAsTheRulesSay) {
    const std::string page = "<html><head><title>Welcome</title></head><body>Hi</body></html>";
    const std::string noIcon = "this is not an icon";
    char system[MAX_PATH];
    ::GetSystemDirectoryA(system, MAX_PATH);
    // A program file contains icons without being an icon file. Served with an icon type it is
    // stored, yet no icon may be taken out of it.
    const std::string program = ReadWholeFile(std::string(system) + "\\notepad.exe"); // has an icon
    ASSERT_FALSE(program.empty());
    enum Older { kNoOlder, kOlder };
    // What the cache holds after the fetch: nothing, the response body, the planted file with its
    // old time, or the built-in MSDN icon.
    enum After { kNoFile, kBody, kOlderFile, kBuiltIn };
    // The bodies over the limit begin with a good green icon followed by 1 << 20 = 1048576 zero
    // bytes. If such a body were cut off instead of refused, green would be shown.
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
        // The older file is planted stale, because a fresh one would be shown without any request.
        // kNoOlder is 0, so the enum can serve as the condition.
        if (c.older) Plant(file, SolidIcon(kBlue), kStale);
        const uint64_t olderWrite = LastWriteTicks(Cache(file));

        HICON icon = FetchMenuIcon(msdn ? 4 : 1, source_);
        // Redirect targets have paths of their own, so a moved address also counts one request
        // here.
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
        // The built-in icon has been checked by its bytes above, so its presence is enough and the
        // shown field is not used for it.
        if (c.after == kBuiltIn)
            EXPECT_NE(icon, nullptr);
        else
            EXPECT_EQ(TakeIconCentreColor(icon), c.shown);
        // In the built-in case the handle did not go to TakeIconCentreColor, so it is destroyed
        // here.
        if (c.after == kBuiltIn && icon) ::DestroyIcon(icon);
    }

    // The file that claimed to be an icon is deleted by the next start's test and fetched anew.
    ::DeleteFileA(Cache("google.ico").c_str());
    Serve("Google", "/again.ico", Reply(200, "image/x-icon", noIcon));
    EXPECT_EQ(FetchMenuIcon(1, source_), nullptr);
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), noIcon);
    // The stored file is only moments old, so its age gives no reason for a new download. The
    // second request comes from the test of its content alone.
    server.Answer("/again.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), kGreen);
    EXPECT_EQ(server.Requests("/again.ico"), 2);
}

// The addresses fail in different ways: a port where nothing answers, an empty value, text that is
// no address, a scheme other than http or https, and a missing host. The outcome has to be the
// same for all of them.
TEST_F(FaviconCache, UnreachableOrUnusableAddressesCountAsOffline) {
    const std::string unused = std::to_string(LoopbackHttpServer::UnusedPort());
    const std::string values[] = {"http://127.0.0.1:" + unused + "/favicon.ico", "", "not a url",
                                  "ftp://127.0.0.1/favicon.ico", "http://"};
    for (const std::string& value : values) {
        SCOPED_TRACE("Favicon=" + value);
        // Each round leaves a fresh msdn.ico with the built-in icon, which would be shown in the
        // next round without the address being tried.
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
        // The limit covers both fetches together: an address that cannot work has to fail at once
        // instead of using up a time-out.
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
    // Without the test authority in the store even the Trusted certificate would be rejected, and
    // the https cases would fail for a reason that has nothing to do with the cache.
    ASSERT_TRUE(TlsFront::AuthorityTrusted())
        << "the test authority is not in the prefix's ROOT store (tools/run-tests.sh adds it)";
    LoopbackHttpServer other;
    using C = TlsFront::Certificate;
    // Both TLS ports lead to the same plain server and so to the same /green.ico. A different
    // result between them can only come from the certificate.
    TlsFront front({{C::Trusted, server.Port()}, {C::Untrusted, server.Port()}});
    auto move = [](const std::string& to) {
        return Reply(301, "text/html", "moved").Header("Location: " + to);
    };
    server.Answer("/green.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    server.Answer("/to-https", move(front.Url(0, "/green.ico")));
    server.Answer("/to-other", move(other.Url("/yellow.ico")));
    // This second icon type is accepted as well as image/x-icon.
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
        // A stale file makes each case ask its address, and its blue shows afterwards whether the
        // download failed.
        Plant("google.ico", SolidIcon(kBlue), kStale);
        const uint64_t olderWrite = LastWriteTicks(Cache("google.ico"));
        SetKey("Google", "Favicon", c.url);
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), c.shown);
        // The unchanged write time matters as much as the bytes: the file stays stale, so the next
        // start tries the address again.
        if (c.shown == kBlue) {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kBlue));
            EXPECT_EQ(LastWriteTicks(Cache("google.ico")), olderWrite);
        } else {
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(c.shown));
            // Cached: the next start shows it without asking anyone.
            int asked = server.TotalRequests() + other.TotalRequests();
            EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(1, source_)), c.shown);
            // Both servers are counted, so a request to either the old or the new address would
            // show.
            EXPECT_EQ(server.TotalRequests() + other.TotalRequests(), asked);
        }
    }
    // The address that moves to itself is asked once; the loop is noticed before a second request
    // goes out.
    EXPECT_EQ(server.Requests("/loop"), 1);
}

TEST_F(FaviconCache, SilentHostsHoldTheStartOnlyForTheTimeOuts) {
    Serve("Google", "/silent.ico", Reply().Silent());
    Serve("MSDN", "/silent.ico", Reply().Silent());
    for (int index : {1, 4}) {
        ULONGLONG start = ::GetTickCount64();
        HICON icon = FetchMenuIcon(index, source_);
        // The bound applies to each entry by itself, so two silent hosts fetched one after the
        // other may take twice as long.
        EXPECT_LT(::GetTickCount64() - start, 10500u) << index;
        // MSDN falls back on its built-in icon after a time-out just as after a refused
        // connection, while Google, with no older file, is left without one.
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
        // The two handles were extracted separately, so the icons are compared by their pixels,
        // and the saved file with what IcoFileOf makes of the viewer's icon.
        EXPECT_EQ(IconPixelsOverWhite(icon), IconPixelsOverWhite(viewer));
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), IcoFileOf(viewer));
    }
    if (icon) ::DestroyIcon(icon);
    if (viewer) ::DestroyIcon(viewer);

    // Present, even old or damaged: used as it is, whatever the mode; the viewer is left alone.
    for (int mode : {1, 2, 0}) {
        source_.mode = mode;
        // Thirty days is far beyond the week after which mode 1 renews a web icon, so this shows
        // that age does not count for help.ico.
        Plant("help.ico", SolidIcon(kRed), 30 * kTicksPerDay);
        const uint64_t written = LastWriteTicks(Cache("help.ico"));
        EXPECT_EQ(TakeIconCentreColor(FetchMenuIcon(0, source_)), kRed);
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), SolidIcon(kRed));
        EXPECT_EQ(LastWriteTicks(Cache("help.ico")), written);

        // A damaged help.ico gives no icon and stays as it is, whereas mode 1 would delete a
        // damaged web icon and download it again. It comes from the viewer again only once the
        // file is gone.
        Plant("help.ico", "damaged", kFresh);
        EXPECT_EQ(FetchMenuIcon(0, source_), nullptr);
        EXPECT_EQ(ReadWholeFile(Cache("help.ico")), "damaged");
    }
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(FaviconCache, EntriesOutsideTheTableHaveNoIcon) {
    // The entries are numbered 0 to 4, so -1 and 5 are the nearest indexes outside on either side.
    for (int index : {-1, 5, 100})
        EXPECT_EQ(FetchMenuIcon(index, source_), nullptr) << index;
}

// ---- Through the IDE ----

TEST_F(FaviconCache, TheIdeStartShowsTheIconsInTheHelpMenu) {
    // The case with -1 shows both halves of its rule in one start: nothing is fetched, yet the key
    // reads 1 afterwards.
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
        // The inactive entries point to the loopback server, so a request made for one of them by
        // mistake would be counted below instead of going to a public host.
        for (const char* section : {"DelphiPraxis", "Delphi-Forum", "MSDN"})
            SetKey(section, "Favicon", server.Url("/inactive.ico"));
        SetKey("QuoteOfTheDay", "Active", "0"); // its hosts are public ones
        Plant("help.ico", SolidIcon(kRed), kStale);

        // The download runs beside the start, which does not wait for it: the menu is listed
        // until the icon has had time to come, and the last listing counts.
        std::string script = "menu\n";
        // Eight waits of 250 ms give the download two seconds in all.
        for (int i = 0; i < 8; ++i)
            script += "wait 250\nmenu\n";
        HostRun run = RunHost(script);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::string>*google = nullptr, *help = nullptr;
        for (auto& r : run.records) {
            // Later matches overwrite earlier ones, so after the loop each pointer stands at the
            // last listing. The pointers lead into run.records and are valid as long as run is.
            if (r.size() == 4 && r[0] == "menu" && r[1] == "Google") google = &r;
            if (r.size() == 4 && r[0] == "menu" && r[1] == "&Brimlore") help = &r;
        }
        ASSERT_TRUE(google && help) << run.output;

        EXPECT_EQ(server.Requests(path), c.fetched ? 1 : 0);
        EXPECT_EQ(server.Requests("/inactive.ico"), 0);
        EXPECT_EQ(PathExists(Cache("google.ico")), c.fetched);
        // The fourth field of the Google record reads "153" when no icon was fetched and something
        // else once the icon has arrived.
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
    // The TLS port leads back to the same server, so both the move and the icon behind it are
    // counted there.
    TlsFront front({{TlsFront::Certificate::Trusted, server.Port()}});
    server.Answer("/secure.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)));
    Serve("Google", "/moved.ico",
          Reply(301, "text/html", "moved").Header("Location: " + front.Url(0, "/secure.ico")));
    SetKey("QuoteOfTheDay", "Active", "0"); // its hosts are public ones
    // The script waits for the Google entry's image before it lists the menu, so one listing is
    // enough here.
    HostRun run = RunHost("await-image Google 8000\nmenu\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string>* google = nullptr;
    for (auto& r : run.records)
        if (r.size() == 4 && r[0] == "menu" && r[1] == "Google") google = &r;
    ASSERT_TRUE(google) << run.output;
    EXPECT_NE((*google)[3], "153") << run.output;
    EXPECT_EQ(server.Requests("/moved.ico"), 1);
    EXPECT_EQ(server.Requests("/secure.ico"), 1);
    // The icon is cached under the entry's own file name, wherever the address moved to.
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kGreen));
}
