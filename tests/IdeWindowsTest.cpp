// Where the add-in looks for the IDE's windows: among this process's windows only, so that a
// second IDE running beside it (the stand-in in a process of its own) neither makes this one look
// ready nor holds it back.
#include "addin/IdeAdapter.h"
#include "base/Helpers.h"
#include "ideapi/ToolsApi.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brimlore;

namespace {

// The first top-level window of class `cls` (and caption `title`) in any process but this one.
HWND OtherProcessWindow(const char* cls, const char* title = nullptr) {
    for (HWND w = nullptr; (w = ::FindWindowExA(nullptr, w, cls, title)) != nullptr;) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner != ::GetCurrentProcessId()) return w;
    }
    return nullptr;
}

HWND MakeWindow(const char* cls, const char* title) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    ::RegisterClassA(&wc);
    return ::CreateWindowExA(0, cls, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                             nullptr);
}

} // namespace

TEST(IdeWindows, AnotherIdesSplashScreenAndMainWindowCountForNothingHere) {
    // The other IDE: its splash screen for 4 s, then its main window for as long again.
    HostRun other;
    std::thread ide([&] {
        other = RunHost("wait 4000\n", {"--addin", "no-such-addin.dll", "--splash", "4000"});
    });
    const bool splashSeen = WaitUntil(
        [] { return OtherProcessWindow(kIdeFormClass, kIdeSplashScreenTitle) != nullptr; }, 30000);
    EXPECT_TRUE(splashSeen);
    if (splashSeen) {
        EXPECT_FALSE(IsIdeReady()) << "no main window of this process";
        HWND main = MakeWindow(kIdeMainWindowClass, "this IDE");
        ASSERT_TRUE(main);
        EXPECT_TRUE(IsIdeReady()) << "the other IDE's splash screen held this one back";
        EXPECT_EQ(FindOwnWindow(kIdeMainWindowClass), main);
        ::DestroyWindow(main);
    }
    const bool mainSeen = WaitUntil(
        [] {
            return OtherProcessWindow(kIdeMainWindowClass) != nullptr &&
                   !OtherProcessWindow(kIdeFormClass, kIdeSplashScreenTitle);
        },
        30000);
    EXPECT_TRUE(mainSeen);
    if (mainSeen) {
        EXPECT_FALSE(IsIdeReady()) << "the other IDE's main window made this one look ready";
        EXPECT_EQ(FindOwnWindow(kIdeMainWindowClass), nullptr);
    }
    ide.join();
    EXPECT_EQ(other.exitCode, 0) << other.output;
}
