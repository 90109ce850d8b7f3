// The menu icons as the IDE's start uses them: an entry's work on the network worker
// (MenuIconWork) started, finished and cancelled at several moments, the Help menu's icons
// (MenuIcons) given at once and applied as their files are read and their downloads come, cache
// files that other programs hold, and several IDEs starting together. Against loopback servers
// and the settings folder.
#include "addin/MenuIcons.h"
#include "base/Helpers.h"
#include "base/net/NetWorker.h"
#include "host/IdeServices.h"
#include "host/Menus.h"
#include "subsystems/icons/FaviconCache.h"
#include "subsystems/icons/IconFile.h"
#include "subsystems/icons/MenuIconWork.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/SettingsFile.h"
#include "tests/support/BadNetwork.h"
#include "tests/support/IconCacheFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

using namespace brimlore;
using Reply = LoopbackHttpServer::Reply;

namespace {

constexpr uint32_t kRed = 0xC00000, kGreen = 0x00A000, kBlue = 0x0000C0, kYellow = 0xE0C000;
constexpr uint64_t kStale = 8 * kTicksPerDay;

// Files beside the cache files that a replacement left behind.
std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((SettingsFolder() + "*.new").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(found.cFileName);
    while (::FindNextFileA(h, &found));
    ::FindClose(h);
    return names;
}

using MenuIconsFixture = IconCacheFixture;

// ---- An entry's work

class MenuIconWorkTest : public MenuIconsFixture {
  protected:
    void SetUp() override {
        MenuIconsFixture::SetUp();
        window_ = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                    nullptr);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        ::DestroyWindow(window_);
        MenuIconsFixture::TearDown();
    }
    // Google's work, whose download is due when its older file (red, planted when missing) is
    // stale.
    // `exchangeStarted` runs on the worker once the download's exchange has started.
    std::shared_ptr<MenuIconWork> StartGoogle(Reply reply,
                                              std::function<void()> exchangeStarted = {}) {
        SetKey("Google", "Favicon", server.Url("/g.ico"));
        server.Answer("/g.ico", std::move(reply));
        if (!PathExists(Cache("google.ico"))) Plant("google.ico", SolidIcon(kRed), kStale);
        SettingsFile settings(SettingsFileIn(source_.folder));
        return MenuIconWork::Start(PlanMenuIcon(1, source_, settings), window_, kMessage, 7, false,
                                   std::move(exchangeStarted));
    }
    // The posts that have reached the window (each with wParam 7 checked).
    int Posted() {
        int n = 0;
        MSG msg;
        while (::PeekMessageA(&msg, window_, kMessage, kMessage, PM_REMOVE)) {
            EXPECT_EQ(msg.wParam, 7u);
            ++n;
        }
        return n;
    }

    static constexpr UINT kMessage = WM_APP + 17;
    HWND window_ = nullptr;
};

// The older file is handed over while the download runs, the new one once it is in place.
TEST_F(MenuIconWorkTest, AFinishedDownloadHandsOverTheOlderFileThenTheNew) {
    auto work = StartGoogle(Reply(200, "image/x-icon", SolidIcon(kGreen)).Delay(500));
    std::optional<std::string> first;
    ASSERT_TRUE(WaitUntil([&] { return (first = work->TakeReading()).has_value(); }, 5000));
    EXPECT_EQ(*first, SolidIcon(kRed));
    ASSERT_EQ(::WaitForSingleObject(work->Finished(), 12000), WAIT_OBJECT_0);
    EXPECT_TRUE(work->Changed());
    EXPECT_EQ(work->TakeReading(), std::optional<std::string>(SolidIcon(kGreen)));
    EXPECT_EQ(work->TakeReading(), std::nullopt); // each reading once
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kGreen));
    EXPECT_TRUE(WaitUntil([&] { return Posted() >= 2; }, 2000)); // a reading, the new, the end
    work->Cancel();                                              // after the end: harmless
    // From the Cancel's return: what was posted before it (the end's post, late on a busy
    // machine) is in the queue by then.
    Posted();
    EXPECT_FALSE(WaitUntil([&] { return Posted() > 0; }, 200));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A cache file that another program holds without sharing is read and judged once it is let go,
// on the worker; cancelled before that, the work changes nothing.
TEST_F(MenuIconWorkTest, AHeldFileIsJudgedOnceItCanBeRead) {
    struct Case {
        const char* name;
        std::string planted;
        bool cancel;
        std::optional<std::string> reading; // handed over at the end
        int requests;
        std::string after; // the file then
    } cases[] = {
        {"a fresh icon", SolidIcon(kRed), false, SolidIcon(kRed), 0, SolidIcon(kRed)},
        {"a damaged file", "GIF89a", false, SolidIcon(kGreen), 1, SolidIcon(kGreen)},
        {"a damaged file, cancelled while held", "GIF89a", true, std::nullopt, 0, "GIF89a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Posted();
        const std::string path = "/held" + std::to_string(&c - cases) + ".ico";
        SetKey("Google", "Favicon", server.Url(path));
        server.Answer(path, Reply(200, "image/x-icon", SolidIcon(kGreen)));
        Plant("google.ico", c.planted, 0);
        HANDLE held = ::CreateFileA(Cache("google.ico").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        SettingsFile settings(SettingsFileIn(source_.folder));
        auto work = MenuIconWork::Start(PlanMenuIcon(1, source_, settings), window_, kMessage, 7);
        // Held: nothing is handed over, nothing ends (the worker tries again meanwhile).
        EXPECT_EQ(::WaitForSingleObject(work->Finished(), 400), WAIT_TIMEOUT);
        EXPECT_EQ(work->TakeReading(), std::nullopt);
        if (c.cancel) {
            work->Cancel();
            Posted(); // from the Cancel's return on (the case before may post late)
        }
        ::CloseHandle(held);
        ASSERT_EQ(::WaitForSingleObject(work->Finished(), 12000), WAIT_OBJECT_0);
        EXPECT_EQ(work->TakeReading(), c.reading);
        EXPECT_EQ(server.Requests(path), c.requests);
        if (c.cancel) {
            EXPECT_FALSE(WaitUntil([&] { return Posted() > 0; }, 300));
        }
        EXPECT_EQ(ReadWholeFile(Cache("google.ico")), c.after);
    }
}

// Whenever Cancel comes, once it has returned the cache file stays as it is then and nothing is
// posted; a replacement under way finishes first, within its retries. A download under way is
// stopped, however late its exchange reached the work: the work ends long before the server's
// answer would come.
TEST_F(MenuIconWorkTest, OnceCancelHasReturnedNothingIsWrittenOrPosted) {
    enum Moment {
        kAtOnce,
        kBeforeTheExchangeIsKept,
        kWhileTheServerAnswers,
        kWhileTheFileIsReplaced
    };
    struct Case {
        const char* name;
        Moment moment;
    } cases[] = {
        {"at once", kAtOnce},
        {"between the exchange's start and the work keeping it", kBeforeTheExchangeIsKept},
        {"while the server answers", kWhileTheServerAnswers},
        {"while the file is being replaced", kWhileTheFileIsReplaced},
    };
    constexpr DWORD kAnswerMs = 8000, kStoppedMs = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant("google.ico", SolidIcon(kRed), kStale);
        HANDLE held = INVALID_HANDLE_VALUE;
        std::shared_ptr<SharedEvent> cancelled; // set once Cancel has returned
        std::shared_ptr<MenuIconWork> download;
        if (c.moment == kWhileTheFileIsReplaced) {
            // Held without delete sharing, the file cannot be replaced: the replacement retries
            // with its new file beside it, and takes the file's place once it is let go.
            held = ::CreateFileA(Cache("google.ico").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
            download = StartGoogle(Reply(200, "image/x-icon", SolidIcon(kGreen)));
            if (!WaitUntil([] { return !Leftovers().empty(); }, 10000)) {
                ::CloseHandle(held);
                FAIL() << "the replacement never began (the download finished first?)";
            }
        } else if (c.moment == kBeforeTheExchangeIsKept) {
            // The worker waits, its exchange started, until Cancel has returned.
            auto started = std::make_shared<SharedEvent>();
            cancelled = std::make_shared<SharedEvent>();
            download = StartGoogle(Reply(200, "image/x-icon", SolidIcon(kGreen)).Delay(kAnswerMs),
                                   [started, cancelled] {
                                       started->Set();
                                       ::WaitForSingleObject(cancelled->get(), 5000);
                                   });
            ASSERT_EQ(::WaitForSingleObject(started->get(), 5000), WAIT_OBJECT_0);
        } else {
            download = StartGoogle(Reply(200, "image/x-icon", SolidIcon(kGreen)).Delay(kAnswerMs));
            if (c.moment == kWhileTheServerAnswers) {
                ASSERT_TRUE(WaitUntil([&] { return server.Requests("/g.ico") == 1; }, 5000));
            }
        }
        // Cancel on this thread (the window's, so that its queue can be read the moment Cancel
        // returns); for a replacement under way another thread lets the file go once Cancel
        // has been waiting for it a while.
        std::atomic<bool> entered{false}, returned{false}, waited{false};
        std::thread releaser;
        if (held != INVALID_HANDLE_VALUE)
            releaser = std::thread([&] {
                WaitUntil([&] { return entered.load(); }, 5000);
                waited = !WaitUntil([&] { return returned.load(); }, 100);
                ::CloseHandle(held);
            });
        const double start = CounterMs();
        entered = true;
        download->Cancel();
        returned = true;
        const double took = CounterMs() - start;
        if (cancelled) cancelled->Set();
        const int postedBefore = Posted(); // posts before Cancel returned are allowed
        const std::string atReturn = ReadWholeFile(Cache("google.ico"));
        if (releaser.joinable()) releaser.join();
        EXPECT_LT(took, 1000);
        if (c.moment == kWhileTheFileIsReplaced) {
            ASSERT_EQ(::WaitForSingleObject(download->Finished(), 12000), WAIT_OBJECT_0);
        } else {
            ASSERT_EQ(::WaitForSingleObject(download->Finished(), kStoppedMs), WAIT_OBJECT_0)
                << "the download was not stopped";
        }
        EXPECT_FALSE(WaitUntil([&] { return Posted() > 0; }, 300)) << postedBefore;
        EXPECT_EQ(ReadWholeFile(Cache("google.ico")), atReturn);
        if (c.moment == kWhileTheFileIsReplaced) {
            EXPECT_TRUE(waited) << "Cancel returned while the replacement was under way";
            // Replaced once the file was free, or given up after its retries: whole either way.
            EXPECT_TRUE(atReturn == SolidIcon(kGreen) || atReturn == SolidIcon(kRed));
        } else {
            EXPECT_LE(postedBefore, 1); // at most the older file's reading
            EXPECT_EQ(atReturn, SolidIcon(kRed));
        }
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

TEST_F(MenuIconWorkTest, AFileThatStaysHeldKeepsItsIconAndIsTraced) {
    DebugOutput debug;
    Plant("google.ico", SolidIcon(kRed), kStale);
    HANDLE held = ::CreateFileA(Cache("google.ico").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto download = StartGoogle(Reply(200, "image/x-icon", SolidIcon(kGreen)));
    ASSERT_EQ(::WaitForSingleObject(download->Finished(), 12000), WAIT_OBJECT_0);
    ::CloseHandle(held);
    EXPECT_FALSE(download->Changed());
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kRed));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    bool traced = false;
    for (const std::string& text : debug.Texts())
        traced = traced || text.find("Unable to write " + Cache("google.ico")) != std::string::npos;
    EXPECT_TRUE(traced);
}

// ---- The Help menu's icons

class MenuIconsTest : public MenuIconsFixture {
  protected:
    void SetUp() override {
        MenuIconsFixture::SetUp();
        menu_ = host::MakeStandardMenu();
        for (int i = 0; i < menu_->GetCount(); ++i)
            if (std::string(menu_->Top(i)->GetName()) == "HelpMenu") help_ = menu_->Top(i);
        ASSERT_TRUE(help_);
        icons_ = std::make_unique<MenuIcons>(source_);
    }
    void TearDown() override {
        icons_.reset();
        items_.clear();
        menu_->Clear();
        MenuIconsFixture::TearDown();
    }
    // Prepares entry `index` and its menu item, as construction does.
    IMenuItem* Add(int index) {
        SettingsFile settings(SettingsFileIn(source_.folder));
        icons_->Prepare(help_, PlanMenuIcon(index, source_, settings));
        ComPtr<IMenuItem> item;
        EXPECT_EQ(help_->CreateItem(item.put()), S_OK);
        item->SetImageIndex(index == 0 ? -1 : kStockWebImage);
        icons_->Attach(item.get());
        items_.push_back(item);
        return item.get();
    }
    uint32_t ColorShown(IMenuItem* item) {
        return TakeIconCentreColor(menu_->Images()->GetIcon(item->GetImageIndex()));
    }

    ComPtr<host::MainMenuImpl> menu_;
    host::MenuItemImpl* help_ = nullptr;
    std::unique_ptr<MenuIcons> icons_;
    std::vector<ComPtr<IMenuItem>> items_;
};

// Begin makes one attempt at every file that never waits: each entry shows its file's icon at
// once (a damaged file deleted, no icon), the stock image (none for the old help) where there
// is none, and only the due downloads are left running; none is waited for.
TEST_F(MenuIconsTest, EveryEntryShowsItsFilesIconAtOnceAndOnlyDownloadsAreLeft) {
    UnansweredPort port;
    ASSERT_TRUE(port.ok());
    struct Entry {
        int index;
        const char *section, *file;
        const char* planted; // nullptr: none
        uint32_t shown;      // ~0u: the stock image
    } entries[] = {
        {0, "Help", "help.ico", "yellow", kYellow},  {1, "Google", "google.ico", "red", kRed},
        {2, "DelphiPraxis", "dp.ico", nullptr, ~0u}, {3, "Delphi-Forum", "df.ico", "damaged", ~0u},
        {4, "MSDN", "msdn.ico", "blue", kBlue},
    };
    std::vector<IMenuItem*> items;
    for (const Entry& e : entries) {
        if (e.index) SetKey(e.section, "Favicon", port.Url("/favicon.ico"));
        if (e.planted) {
            std::string planted = e.planted;
            Plant(e.file,
                  planted == "damaged" ? "GIF89a"
                  : planted == "red"   ? SolidIcon(kRed)
                  : planted == "blue"  ? SolidIcon(kBlue)
                                       : SolidIcon(kYellow),
                  kStale);
        }
        items.push_back(Add(e.index));
        items.back()->SetImageIndex(7); // whatever it showed before, Begin sets it
    }
    const double start = CounterMs();
    icons_->Begin();
    const double took = CounterMs() - start;
    // A start that waited for an unanswered host would wait seconds; half a second is room for
    // a busy machine to start the worker.
    EXPECT_LT(took, 500) << "the start waited";
    std::printf("Begin with 4 unanswered favicon hosts: %.1f ms\n", took);
    for (size_t i = 0; i < std::size(entries); ++i) {
        if (entries[i].shown == ~0u) {
            EXPECT_EQ(items[i]->GetImageIndex(), kStockWebImage) << entries[i].section;
        } else {
            ASSERT_GE(items[i]->GetImageIndex(), 0) << entries[i].section;
            EXPECT_EQ(ColorShown(items[i]), entries[i].shown) << entries[i].section;
        }
    }
    EXPECT_FALSE(PathExists(Cache("df.ico"))); // the damaged file went
    EXPECT_EQ(icons_->Pending(), 4);           // the downloads, never answered
    EXPECT_NE(NetWorkerThreadId(), 0u);
    // Nothing the worker hands back changes what the entries show.
    std::vector<int> shown;
    for (IMenuItem* item : items)
        shown.push_back(item->GetImageIndex());
    EXPECT_FALSE(PumpMessagesUntil(
        [&] {
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i]->GetImageIndex() != shown[i]) return true;
            return false;
        },
        300));
    const double destroy = CounterMs();
    icons_.reset();
    EXPECT_LT(CounterMs() - destroy, 500);
}

// A start with nothing to download and no file held starts no network worker: every icon is
// cached and fresh, and "help.ico" is there or saved from the viewer (or, as under Wine, whose
// viewer has no second icon, cannot be) on the main thread.
TEST_F(MenuIconsTest, NothingToDownloadStartsNoWorkerThread) {
    struct Case {
        const char* name;
        bool helpIco;
    } cases[] = {{"every file cached", true}, {"help.ico missing", false}};
    const char* files[] = {"google.ico", "dp.ico", "df.ico", "msdn.ico"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WaitUntil([] { return NetWorkerThreadId() == 0; }, 5000));
        icons_ = std::make_unique<MenuIcons>(source_);
        std::vector<IMenuItem*> items;
        ::DeleteFileA(Cache("help.ico").c_str());
        if (c.helpIco) Plant("help.ico", SolidIcon(kYellow), kStale); // never renewed
        items.push_back(Add(0));
        for (int i = 0; i < 4; ++i) {
            Plant(files[i], SolidIcon(kBlue), 0);
            items.push_back(Add(i + 1));
        }
        icons_->Begin();
        EXPECT_EQ(NetWorkerThreadId(), 0u);
        EXPECT_EQ(icons_->Pending(), 0);
        for (size_t i = 1; i < items.size(); ++i) {
            ASSERT_GE(items[i]->GetImageIndex(), 0) << files[i - 1];
            EXPECT_EQ(ColorShown(items[i]), kBlue) << files[i - 1];
        }
        if (c.helpIco) EXPECT_EQ(ColorShown(items[0]), kYellow);
        // A saved viewer icon is shown; without one the entry has no image.
        else
            EXPECT_EQ(items[0]->GetImageIndex() >= 0, PathExists(Cache("help.ico")));
        icons_.reset();
    }
}

// Four cache files held by another program without sharing: Begin waits for none of them, the
// entries show their images without icons while the files are held, and the icons once they
// are let go.
TEST_F(MenuIconsTest, HeldFilesHoldNeitherBeginNorTheirIcons) {
    const char* files[] = {"help.ico", "google.ico", "dp.ico", "msdn.ico"};
    const int indexes[] = {0, 1, 2, 4};
    const uint32_t colors[] = {kYellow, kRed, kGreen, kBlue};
    std::vector<HANDLE> held;
    std::vector<IMenuItem*> items;
    for (int i = 0; i < 4; ++i) {
        Plant(files[i], SolidIcon(colors[i]), 0); // fresh: nothing to download
        held.push_back(::CreateFileA(Cache(files[i]).c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
        items.push_back(Add(indexes[i]));
    }
    const double start = CounterMs();
    icons_->Begin();
    const double took = CounterMs() - start;
    auto withoutIcons = [&] {
        for (int i = 0; i < 4; ++i)
            if (items[i]->GetImageIndex() != (i == 0 ? -1 : kStockWebImage)) return false;
        return true;
    };
    EXPECT_TRUE(withoutIcons());
    EXPECT_FALSE(PumpMessagesUntil([&] { return !withoutIcons(); }, 500));
    for (HANDLE h : held)
        ::CloseHandle(h);
    EXPECT_LT(took, 100) << "Begin waited for the held files";
    ASSERT_TRUE(PumpMessagesUntil([&] { return icons_->Pending() == 0; }, 5000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ColorShown(items[i]), colors[i]) << files[i];
}

TEST_F(MenuIconsTest, DownloadedIconsComeInTheirOwnTimeAndTakeImagesInThatOrder) {
    SetKey("Google", "Favicon", server.Url("/g.ico"));
    SetKey("DelphiPraxis", "Favicon", server.Url("/dp.ico"));
    server.Answer("/g.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)).Delay(800));
    server.Answer("/dp.ico", Reply(200, "image/x-icon", SolidIcon(kBlue)));
    IMenuItem* google = Add(1);
    IMenuItem* praxis = Add(2);
    icons_->Begin();
    EXPECT_EQ(google->GetImageIndex(), kStockWebImage);
    ASSERT_TRUE(PumpMessagesUntil([&] { return icons_->Pending() == 0; }, 12000));
    EXPECT_EQ(ColorShown(google), kGreen);
    EXPECT_EQ(ColorShown(praxis), kBlue);
    EXPECT_LT(praxis->GetImageIndex(), google->GetImageIndex()); // the quicker one first
    EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kGreen));
}

TEST_F(MenuIconsTest, GoneBeforeItsDownloadsEndNothingLaterReachesTheMenuOrTheFiles) {
    SetKey("Google", "Favicon", server.Url("/g.ico"));
    server.Answer("/g.ico", Reply(200, "image/x-icon", SolidIcon(kGreen)).Delay(400));
    Plant("google.ico", SolidIcon(kRed), kStale);
    IMenuItem* google = Add(1);
    icons_->Begin();
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return google->GetImageIndex() >= 0 && ColorShown(google) == kRed; }, 5000));
    const int image = google->GetImageIndex();
    ASSERT_TRUE(WaitUntil([&] { return server.Requests("/g.ico") == 1; }, 5000));
    icons_.reset();
    // Well past the answer: neither the file nor the entry changes.
    EXPECT_FALSE(PumpMessagesUntil(
        [&] {
            return ReadWholeFile(Cache("google.ico")) != SolidIcon(kRed) ||
                   google->GetImageIndex() != image;
        },
        1500));
}

// ---- Through the IDE

namespace {

// The image of entry `caption` in each `menu` listing, with the listing's time.
std::vector<std::pair<double, std::string>> Images(const HostRun& run, const std::string& caption) {
    std::vector<std::pair<double, std::string>> out;
    for (size_t i = 0; i < run.records.size(); ++i) {
        const auto& r = run.records[i];
        if (r.size() == 4 && r[0] == "menu" && r[1] == caption) out.push_back({run.times[i], r[3]});
    }
    return out;
}

// The add-in's own start in this process, from loading its library to the registered expert, in
// ms (-1: it failed); the expert is removed again afterwards.
double AddinStartMs() {
    auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
    BorlandIDEServices = services.get();
    const double begin = CounterMs();
    HMODULE library = ::LoadLibraryA("brimlore.dll");
    auto init = library ? reinterpret_cast<TWizardInitProc>(
                              reinterpret_cast<void*>(::GetProcAddress(library, kWizardEntryPoint)))
                        : nullptr;
    TWizardTerminateProc terminate = nullptr;
    const bool ok = init && init(services.get(), nullptr, &terminate);
    const double took = CounterMs() - begin;
    if (terminate) terminate();
    services->Shutdown();
    BorlandIDEServices = nullptr;
    if (library) ::FreeLibrary(library);
    return ok ? took : -1;
}

std::string Watch(int ms) {
    std::string script = "menu\n";
    for (int t = 0; t < ms; t += 200)
        script += "wait 200\nmenu\n";
    return script;
}

} // namespace

// Another program (an indexer, a virus scanner, another IDE) holds the stale cache file while
// the start renews it: the add-in loads, the entry shows the older icon at once, and the file is
// whole afterwards. Where the file cannot be replaced, the next start renews it.
TEST_F(MenuIconsFixture, AHeldIconFileNeitherFailsTheStartNorLosesItsPicture) {
    struct Case {
        const char* name;
        DWORD share;
    } cases[] = {
        {"shared for read, write and delete",
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"shared for read and write", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"shared for read", FILE_SHARE_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        GetSettingsFolder(true);
        SetKey("Brimlore", "LoadFavicon", "1");
        SetKey("QuoteOfTheDay", "Active", "0");
        const std::string path = "/held" + std::to_string(&c - cases) + ".ico";
        SetKey("Google", "Favicon", server.Url(path));
        // Answered within a second: the renewal comes while the start would once wait for it.
        server.Answer(path, Reply(200, "image/x-icon", SolidIcon(kGreen)).Delay(300));
        Plant("google.ico", SolidIcon(kRed), kStale);
        HANDLE held = ::CreateFileA(Cache("google.ico").c_str(), GENERIC_READ, c.share, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        HostRun run = RunHost(Watch(3000));
        const std::string during = ReadWholeFile(Cache("google.ico"));
        ::CloseHandle(held);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        int loaded = run.Find({"addin", "loaded"});
        ASSERT_NE(loaded, -1) << run.output;
        auto google = Images(run, "Google");
        ASSERT_FALSE(google.empty()) << run.output;
        // The stock image until the older file has been read, then the older icon or the new,
        // never the stock image again.
        auto firstIcon = std::find_if(google.begin(), google.end(),
                                      [](const auto& shown) { return shown.second != "153"; });
        ASSERT_NE(firstIcon, google.end()) << run.output;
        for (auto it = firstIcon; it != google.end(); ++it)
            EXPECT_NE(it->second, "153") << run.output;
        EXPECT_EQ(server.Requests(path), 1);
        if (c.share & FILE_SHARE_DELETE)
            EXPECT_TRUE(during == SolidIcon(kRed) || during == SolidIcon(kGreen));
        else
            EXPECT_EQ(during, SolidIcon(kRed));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});

        // The next start, with the file let go: renewed where it could not be before.
        if (during == SolidIcon(kRed)) {
            server.Answer(path, Reply(200, "image/x-icon", SolidIcon(kGreen)));
            HostRun next = RunHost(Watch(2000));
            EXPECT_NE(next.Find({"addin", "loaded"}), -1) << next.output;
            EXPECT_EQ(ReadWholeFile(Cache("google.ico")), SolidIcon(kGreen));
        }
    }
}

// Four cache files held by another program without sharing through the IDE's whole run: the
// add-in loads at most 100 ms later than with the files free (the median of paired starts of
// the add-in, each measured from its own load, a free start right before each held one), and
// the entries show the stock image (the old help none) while their files cannot be read, their
// icons when they can.
TEST_F(MenuIconsFixture, FourHeldIconFilesDoNotHoldTheStart) {
    constexpr int kPairs = 5;
    const char* captions[] = {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"};
    const char* files[] = {"google.ico", "dp.ico", "df.ico", "msdn.ico"};
    SetKey("Brimlore", "LoadFavicon", "1");
    SetKey("QuoteOfTheDay", "Active", "0");
    for (int i = 0; i < 4; ++i) {
        SetKey(captions[i], "Active", "1");
        SetKey(captions[i], "Favicon", server.Url(std::string("/") + files[i]));
        Plant(files[i], SolidIcon(kBlue), 0); // fresh: nothing to download
    }
    Plant("help.ico", SolidIcon(kYellow), 0);
    auto loadedAt = [](const HostRun& run) {
        int loaded = run.Find({"addin", "loaded"});
        return loaded < 0 ? -1.0 : run.times[loaded];
    };
    std::vector<double> more;
    for (int pair = 0; pair < kPairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        HostRun free = RunHost(Watch(600));
        const double freeMs = AddinStartMs();
        std::vector<HANDLE> held;
        for (const char* file : {"help.ico", "google.ico", "dp.ico", "df.ico", "msdn.ico"}) {
            held.push_back(::CreateFileA(Cache(file).c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
            ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << file;
        }
        HostRun blocked = RunHost(Watch(600));
        const double heldMs = AddinStartMs();
        for (HANDLE h : held)
            ::CloseHandle(h);
        ASSERT_GE(loadedAt(free), 0) << free.output;
        ASSERT_GE(loadedAt(blocked), 0) << blocked.output;
        ASSERT_GE(freeMs, 0);
        ASSERT_GE(heldMs, 0);
        more.push_back(heldMs - freeMs);
        for (const char* caption : captions) {
            auto shownFree = Images(free, caption), shownHeld = Images(blocked, caption);
            ASSERT_FALSE(shownFree.empty() || shownHeld.empty()) << caption;
            EXPECT_NE(shownFree.back().second, "153") << caption << "\n" << free.output;
            for (const auto& shown : shownHeld)
                EXPECT_EQ(shown.second, "153") << caption << "\n" << blocked.output;
        }
        auto helpFree = Images(free, "&Brimlore"), helpHeld = Images(blocked, "&Brimlore");
        ASSERT_FALSE(helpFree.empty() || helpHeld.empty()) << free.output;
        EXPECT_NE(helpFree.back().second, "-1") << free.output;
        for (const auto& shown : helpHeld)
            EXPECT_EQ(shown.second, "-1") << blocked.output;
    }
    std::sort(more.begin(), more.end());
    const double median = more[more.size() / 2];
    std::printf("four held icon files: the add-in loaded %+.0f ms later (median of %d pairs)\n",
                median, kPairs);
    EXPECT_LE(median, 100);
}

// Eight IDEs start at once, round after round, each renewing the same four stale icons while
// the others read and replace them: every load succeeds, every entry ends with an icon, and
// every cache file is whole.
TEST_F(MenuIconsFixture, SeveralIdesStartingTogetherAllLoadWithTheirIcons) {
    constexpr int kIdes = 8, kRounds = 10;
    const char* sections[] = {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"};
    const char* files[] = {"google.ico", "dp.ico", "df.ico", "msdn.ico"};
    const uint32_t colors[] = {kRed, kGreen, kBlue, kYellow};
    SetKey("Brimlore", "LoadFavicon", "1");
    SetKey("QuoteOfTheDay", "Active", "0");
    for (int i = 0; i < 4; ++i) {
        SetKey(sections[i], "Active", "1");
        SetKey(sections[i], "Favicon", server.Url(std::string("/") + files[i]));
        server.Answer(std::string("/") + files[i],
                      Reply(200, "image/x-icon", SolidIcon(colors[i])).Delay(50 * i));
    }
    int failedLoads = 0, missingIcons = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 4; ++i) {
            if (PathExists(Cache(files[i]))) {
                ASSERT_TRUE(SetLastWriteAge(Cache(files[i]), kStale));
            }
        }
        std::vector<HostRun> runs(kIdes);
        std::vector<std::thread> ides;
        for (HostRun& run : runs)
            ides.emplace_back([&run] { run = RunHost(Watch(2500), {}, {}, 90000); });
        for (std::thread& t : ides)
            t.join();
        for (const HostRun& run : runs) {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            if (run.Find({"addin", "loaded"}) < 0) {
                ++failedLoads;
                ADD_FAILURE() << run.output;
                continue;
            }
            for (const char* caption : sections) {
                auto shown = Images(run, caption);
                if (shown.empty() || shown.back().second == "153") {
                    ++missingIcons;
                    ADD_FAILURE() << caption << " has no icon:\n" << run.output;
                }
            }
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ReadWholeFile(Cache(files[i])), SolidIcon(colors[i])) << files[i];
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    std::printf("%d IDEs x %d rounds: %d failed loads, %d entries without their icon\n", kIdes,
                kRounds, failedLoads, missingIcons);
}

} // namespace
