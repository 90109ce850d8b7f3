// The ground floor: owning handles, the small readers, case-insensitive text, the window bases,
// a worker's report to its window and the shared files.
#include "base/DialogWindow.h"
#include "base/Helpers.h"
#include "base/Module.h"
#include "base/PlainWindow.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "base/WindowClass.h"
#include "base/WindowReport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace brimlore;

// Checks the base helpers against the live Windows API: handle owners, byte readers,
// case-insensitive text, resource and window text, window objects and the replacing of files that
// another handle keeps open. The reader, text and held-file checks run over tables of cases, while
// the window-object tests share one small window class and the file tests a few helpers that
// write, read and count files. Those file tests use fixed names in the temp folder, so two runs at
// the same time would disturb each other.
TEST(UniqueHandles, OwnByTheFailureValueOfTheirApiAndCloseWithoutTouchingTheLastError) {
    // CreateFile fails with INVALID_HANDLE_VALUE: the file type holds nothing then.
    UniqueFile missing(::CreateFileA("Z:\\no\\such\\folder\\file.bin", GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Read before any other API call can overwrite it; the same value is planted again below as a
    // known nonzero error.
    const DWORD failure = ::GetLastError();
    EXPECT_FALSE(missing);
    EXPECT_NE(failure, static_cast<DWORD>(ERROR_SUCCESS));

    // Closing a handle in between leaves the failure for the caller to read.
    UniqueKernelHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    ::SetLastError(failure);
    event.reset();
    EXPECT_EQ(::GetLastError(), failure);
    {
        // Here the destructor does the closing instead of reset(). The error is set after the
        // creation, which may change it too.
        UniqueKernelHandle other(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ::SetLastError(ERROR_ACCESS_DENIED);
    } // destroyed here
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ByteOrder, ReadsOneToFourBytesLowOrHighFirst) {
    // 0xF4 and 0xFF have their top bit set, so a reader that sign-extends its bytes would give a
    // wrong value. Three bytes from offset 1 are 02 03 F4: 0xF40302 low first, 0x0203F4 high
    // first.
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0xF4, 0xFF};
    struct Case {
        size_t at;
        int size;
        std::uint32_t little, big;
    } cases[] = {
        {0, 1, 0x01, 0x01},         {0, 2, 0x0201, 0x0102},
        {1, 3, 0xF40302, 0x0203F4}, {1, 4, 0xFFF40302, 0x0203F4FF},
        {4, 1, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadLittleEndian(bytes + c.at, c.size), c.little) << c.at << "/" << c.size;
        EXPECT_EQ(ReadBigEndian(bytes + c.at, c.size), c.big) << c.at << "/" << c.size;
    }
}

// Both kinds of case-insensitive text on one table: `ascii` is what the ASCII functions answer,
// `codePage` what the code-page ones answer under code page 1252. The rows beyond ASCII hold the
// pairs a fold by ranges gets wrong: '@'/'`' and '['/'{' lie 0x20 apart without being letters,
// as do the multiplication and division signs; y with diaeresis has its capital at 0x9F; sharp
// s is no "ss".
TEST(CaseInsensitiveText, AsciiFoldsOnlyAsciiLettersAndTheCodePageFoldsItsOwn) {
    // The literal with sharp s is split in two because a hex escape takes every hex digit that
    // follows, and the "e" would become part of it.
    struct Case {
        const char *a, *b;
        bool ascii, codePage;
    } cases[] = {
        {"Content-Type", "content-TYPE", true, true},
        {"", "", true, true},
        {"abc", "abcd", false, false},
        {"@[", "`{", false, false},
        {"\xC4pfel", "\xE4PFEL", false, true}, // A and a with diaeresis
        {"\xC0\x8A", "\xE0\x9A", false, true}, // A with grave, S with caron
        {"\xFF", "\x9F", false, true},         // y with diaeresis
        {"\xD7", "\xF7", false, false},        // multiplication and division signs
        {"stra\xDF"
         "e",
         "strasse", false, false},
    };
    // The codePage column holds only where the system's ANSI code page is 1252; the ASCII column
    // is checked everywhere.
    const bool latin1 = ::GetACP() == 1252;
    for (const Case& c : cases) {
        EXPECT_EQ(AsciiEqualNoCase(c.a, c.b), c.ascii) << c.a << " / " << c.b;
        // The swapped order must agree. It also puts the longer text first, as "abcd" against
        // "abc", which a mere prefix match would get wrong.
        EXPECT_EQ(AsciiEqualNoCase(c.b, c.a), c.ascii) << c.b << " / " << c.a;
        if (!latin1) continue;
        EXPECT_EQ(CodePageEqualNoCase(c.a, c.b), c.codePage) << c.a << " / " << c.b;
        EXPECT_EQ(CodePageEqualNoCase(c.b, c.a), c.codePage) << c.b << " / " << c.a;
    }
    // '@' lies just below 'A' and 'Z' ends the range, so both edges of the fold are covered, and
    // the byte beyond ASCII stays as it is.
    EXPECT_EQ(AsciiLowered("HTTP/1.1 \xC4@Z"), "http/1.1 \xC4@z");
    EXPECT_EQ(AsciiUpper('q'), 'Q');
    EXPECT_EQ(AsciiUpper('{'), '{');
    EXPECT_TRUE(AsciiStartsWithNoCase("HTTPS://host", "https://"));
    // A text shorter than the prefix is no match, even though all its characters agree.
    EXPECT_FALSE(AsciiStartsWithNoCase("http", "https://"));
    // The skip leaves the test function, so it stands after the checks that hold under any code
    // page.
    if (!latin1) GTEST_SKIP() << "code page " << ::GetACP() << ": the letters beyond ASCII differ";
    EXPECT_EQ(CodePageLowered("[TOPIC]\xC4\xD7"), "[topic]\xE4\xD7");
    // The lowercase pattern has to match the capital as well, and both occurrences go.
    EXPECT_EQ(ReplaceIgnoringCase("a[\xC4]b[\xE4]c", "[\xE4]", "-"), "a-b-c");
}

TEST(Resources, AMissingResourceIsEmpty) {
    EXPECT_TRUE(ResourceBytes(AddinModule(), "NO-SUCH-RESOURCE").empty());
    // To the Windows resource functions a null module means the running program, not the add-in;
    // the answer expected here is empty.
    EXPECT_TRUE(ResourceBytes(nullptr, "MSDN").empty());
}

TEST(WindowTexts, AreReadWhole) {
    const std::string longText(3000, 'x'); // far beyond any fixed buffer
    // STATIC is a system class, so nothing has to be registered, and without WS_VISIBLE the window
    // does not show.
    UniqueWindow window(::CreateWindowExA(0, "STATIC", longText.c_str(), 0, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    EXPECT_EQ(WindowText(window.get()), longText);
    ::SetWindowTextA(window.get(), "");
    EXPECT_EQ(WindowText(window.get()), "");
}

namespace {

// A plain window that doubles WM_APP's wParam, fails on WM_APP + 1 and counts what it answers.
class Doubler final : public PlainWindow {
  public:
    // The counter belongs to the caller and must outlive this object; that way a test can still
    // read it after the object is gone.
    explicit Doubler(int& answered) : PlainWindow("test window"), answered_(answered) {}
    // The class must be registered with PlainWindow::WindowProc, and CreationParam() must go in as
    // the last argument, since it ties the new window to this object.
    HWND Make(const char* className) {
        return ::CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 ::GetModuleHandleA(nullptr), CreationParam());
    }

  private:
    std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        static constexpr MessageHandler<Doubler> kMessageMap[] = {
            {WM_APP, &Doubler::OnDouble},
            {WM_APP + 1, &Doubler::OnFail},
        };
        return Dispatch(*this, kMessageMap, msg, wp, lp);
    }
    LRESULT OnDouble(WPARAM wp, LPARAM) { return ++answered_, static_cast<LRESULT>(wp * 2); }
    LRESULT OnFail(WPARAM, LPARAM) { throw std::runtime_error("handler failed"); }
    int& answered_;
};

} // namespace

TEST(PlainWindows, FindTheirObjectFromCreationAndLeaveTheRestToTheDefaultProcedure) {
    const WindowClass wc{"BrimloreTestPlainWindow", PlainWindow::WindowProc,
                         ::GetModuleHandleA(nullptr)};
    ASSERT_TRUE(RegisterWindowClass(wc));
    ASSERT_TRUE(RegisterWindowClass(wc)) << "a class registered already is taken as it is";
    int answered = 0;
    {
        Doubler window(answered);
        UniqueWindow hwnd(window.Make(wc.name));
        ASSERT_TRUE(hwnd);
        EXPECT_EQ(window.Handle(), hwnd.get());
        EXPECT_EQ(::SendMessageA(hwnd.get(), WM_APP, 21, 0), 42);
        // A failing handler leaves the window working; unnamed messages get the default answer.
        EXPECT_EQ(::SendMessageA(hwnd.get(), WM_APP + 1, 0, 0), 0);
        EXPECT_TRUE(::SetWindowTextA(hwnd.get(), "caption"));
        EXPECT_EQ(WindowText(hwnd.get()), "caption");
        EXPECT_EQ(::SendMessageA(hwnd.get(), WM_APP, 1, 0), 2);
        hwnd.reset();
        EXPECT_EQ(window.Handle(), nullptr);
    }
    EXPECT_EQ(answered, 2);
    // A window that outlives its object answers by the default procedure alone.
    auto early = std::make_unique<Doubler>(answered);
    UniqueWindow orphan(early->Make(wc.name));
    ASSERT_TRUE(orphan);
    early.reset();
    EXPECT_EQ(::SendMessageA(orphan.get(), WM_APP, 5, 0), 0);
    orphan.reset();
    EXPECT_EQ(answered, 2);
    ::UnregisterClassA(wc.name, wc.module);
}

namespace {

// A dialog that doubles WM_APP's wParam (its answer in DWLP_MSGRESULT), fails on WM_APP + 1 and
// counts what it answers; from a template in memory without controls.
class DoublerDialog final : public DialogWindow {
  public:
    explicit DoublerDialog(int& answered) : DialogWindow("test dialog"), answered_(answered) {}
    HWND Make() {
        alignas(4) static const WORD kTemplate[] = {
            LOWORD(WS_POPUP), HIWORD(WS_POPUP), 0, 0, 0, 0, 0, 10, 10, 0, 0, 0};
        return ::CreateDialogIndirectParamA(::GetModuleHandleA(nullptr),
                                            reinterpret_cast<const DLGTEMPLATE*>(kTemplate),
                                            nullptr, DialogProc, CreationParam());
    }

  private:
    std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        static constexpr MessageHandler<DoublerDialog, INT_PTR> kMessageMap[] = {
            {WM_APP, &DoublerDialog::OnDouble},
            {WM_APP + 1, &DoublerDialog::OnFail},
        };
        return Dispatch(*this, kMessageMap, msg, wp, lp);
    }
    INT_PTR OnDouble(WPARAM wp, LPARAM) {
        ++answered_;
        ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, static_cast<LONG_PTR>(wp * 2));
        return TRUE;
    }
    INT_PTR OnFail(WPARAM, LPARAM) { throw std::runtime_error("dialog handler failed"); }
    int& answered_;
};

} // namespace

// The dialog base shares the plain one's ways: its object from the creation parameter, a
// failure traced and the dialog going on, the object let go as the window goes or goes first.
TEST(DialogWindows, FindTheirObjectFromCreationAndGoOnAfterAFailure) {
    DebugOutput debug;
    int answered = 0;
    {
        DoublerDialog dialog(answered);
        UniqueWindow hwnd(dialog.Make());
        ASSERT_TRUE(hwnd);
        EXPECT_EQ(dialog.Handle(), hwnd.get());
        EXPECT_EQ(::SendMessageA(hwnd.get(), WM_APP, 21, 0), 42);
        EXPECT_EQ(::SendMessageA(hwnd.get(), WM_APP + 1, 0, 0), 0);
        EXPECT_EQ(::SendMessageA(hwnd.get(), WM_APP, 1, 0), 2);
        hwnd.reset();
        EXPECT_EQ(dialog.Handle(), nullptr);
    }
    EXPECT_EQ(answered, 2);
    bool traced = false;
    for (const std::string& text : debug.Texts())
        traced = traced || text.find("test dialog: dialog handler failed") != std::string::npos;
    EXPECT_TRUE(traced);
    auto early = std::make_unique<DoublerDialog>(answered);
    UniqueWindow orphan(early->Make());
    ASSERT_TRUE(orphan);
    early.reset();
    ::SendMessageA(orphan.get(), WM_APP, 5, 0);
    orphan.reset();
    EXPECT_EQ(answered, 2);
}

// A worker's stop runs once, whichever comes first, its attaching or the owner's cancel: by
// Cancel once its hold has ended (so the stop may reach the report itself), or at once where it
// comes after the cancel; a stop replaced before the cancel never runs. Once cancelled, nothing
// is changed or posted.
TEST(WindowReports, AStopRunsOnceWhicheverComesFirstItOrTheCancel) {
    UniqueWindow window(
        ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    constexpr UINT kMessage = WM_APP + 3;
    for (bool attachedFirst : {true, false}) {
        SCOPED_TRACE(attachedFirst ? "attached, then cancelled" : "cancelled, then attached");
        WindowReport report(window.get(), kMessage);
        int stops = 0, replaced = 0;
        bool sawTheCancel = false;
        auto stop = [&] {
            ++stops;
            sawTheCancel = report.Cancelled() && !report.Unless([] { return true; });
        };
        if (attachedFirst) {
            EXPECT_TRUE(report.StopOnCancel([&] { ++replaced; }));
            EXPECT_TRUE(report.StopOnCancel(stop));
            EXPECT_EQ(stops, 0);
            report.Cancel();
        } else {
            report.Cancel();
            EXPECT_FALSE(report.StopOnCancel(stop));
        }
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(replaced, 0);
        EXPECT_TRUE(sawTheCancel);
        report.Cancel(); // runs no stop again
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(report.Post());
        MSG msg;
        EXPECT_FALSE(::PeekMessageA(&msg, window.get(), kMessage, kMessage, PM_REMOVE));
    }
}

namespace {

std::string TempPath(const char* name) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the name follows directly.
    return std::string(temp) + name;
}

std::string Contents(const std::string& path) {
    // Sharing everything lets this open succeed beside other handles that allow reading. A failure
    // comes back as a marker text, so it can't pass for an empty file.
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file) return "<none>";
    return ReadOpenFile(file.get(), 1 << 20).value_or("<unreadable>");
}

void Put(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS empties an existing file, and the handle closes on return, so the caller can
    // open the file straight away with any sharing.
    UniqueFile file(
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

// The names beside `path` that start with its own.
int CopiesBeside(const std::string& path) {
    WIN32_FIND_DATAA found{};
    // On Windows a trailing ".*" also matches a name with nothing after it, so the file itself can
    // turn up and is left out of the count below.
    HANDLE find = ::FindFirstFileA((path + ".*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    // Found names come without their folder, so only the part after the last backslash is
    // compared.
    const std::string own = path.substr(path.find_last_of('\\') + 1);
    int n = 0;
    do
        n += lstrcmpiA(found.cFileName, own.c_str()) != 0;
    while (::FindNextFileA(find, &found));
    ::FindClose(find);
    return n;
}

} // namespace

TEST(SharedFiles, AFileHeldElsewhereIsReplacedWhereTheHoldAllowsAndKeptWhereItDoesNot) {
    const std::string path = TempPath("shared-file.txt");
    const std::string old = "old bytes, longer than the new ones";
    struct Case {
        const char* name;
        DWORD share;                 // of the other program's handle
        std::optional<bool> renamed; // by ReplaceSharedFile (nullopt: the system's to say)
        bool inPlace;                // by WriteSharedFileInPlace
    } cases[] = {
        // Windows renames over a file held with delete sharing, Wine does not.
        {"held with every sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         std::nullopt, true},
        {"held without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, false, true},
        {"held without write sharing", FILE_SHARE_READ, false, false},
        {"held without any sharing", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool inPlace : {false, true}) {
            Put(path, old);
            UniqueFile held(::CreateFileA(path.c_str(), GENERIC_READ, c.share, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            const ULONGLONG start = ::GetTickCount64();
            const bool written =
                inPlace ? WriteSharedFileInPlace(path,
                                                 [](const std::string&) {
                                                     return std::optional<std::string>("new bytes");
                                                 }) == InPlaceResult::Written
                        : ReplaceSharedFile(path, "new bytes");
            const DWORD error = ::GetLastError();
            if (inPlace) {
                EXPECT_EQ(written, c.inPlace) << "in place";
                if (!written) {
                    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
                }
            } else if (c.renamed) {
                EXPECT_EQ(written, *c.renamed) << "renamed";
            }
            EXPECT_LT(::GetTickCount64() - start, 2000u); // the retries are bounded
            held.reset();
            EXPECT_EQ(Contents(path), written ? "new bytes" : old);
            EXPECT_EQ(CopiesBeside(path), 0);
        }
    }
    // A hold that ends during the retries costs nothing but the wait.
    Put(path, "old");
    UniqueFile held(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ReplaceOptions release;
    release.step = [&held](ReplaceStep step) {
        if (step == ReplaceStep::Flushed) held.reset();
    };
    EXPECT_TRUE(ReplaceSharedFile(path, "new", release));
    EXPECT_EQ(Contents(path), "new");
    // A read-only file is refused.
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(ReplaceSharedFile(path, "newer", {}));
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Contents(path), "new");
    ::DeleteFileA(path.c_str());
}

TEST(SharedFiles, ALinkIsWrittenAtItsTarget) {
    // A link left by an interrupted run is deleted first, since creating one fails when the name
    // exists.
    const std::string target = TempPath("shared-target.txt"), link = TempPath("shared-link.txt");
    ::DeleteFileA(link.c_str());
    Put(target, "old");
    // Creating links can need a privilege, so a failure skips the test. The files are deleted
    // before the skip, which returns at once.
    if (!::CreateSymbolicLinkA(link.c_str(), target.c_str(), 0) ||
        !(::GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::DeleteFileA(link.c_str());
        ::DeleteFileA(target.c_str());
        GTEST_SKIP() << "no symbolic links that show as links here";
    }
    // Getting the link's own path back means that it was not resolved, and the checks below would
    // have nothing to go by.
    if (lstrcmpiA(LinkTarget(link).c_str(), link.c_str()) == 0) {
        ::DeleteFileA(link.c_str());
        ::DeleteFileA(target.c_str());
        GTEST_SKIP() << "the links here do not hand out their target";
    }
    EXPECT_EQ(lstrcmpiA(LinkTarget(link).c_str(), target.c_str()), 0) << LinkTarget(link);
    EXPECT_TRUE(ReplaceSharedFile(link, "new"));
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(Contents(link), "new");
    // Reading through the link gives "new" even if a plain file had taken its place; the attribute
    // and the target's contents tell the two apart.
    EXPECT_EQ(::GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT)); // still the link
    ::DeleteFileA(link.c_str());
    ::DeleteFileA(target.c_str());
}
