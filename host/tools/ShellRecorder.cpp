// Stands in for programs the add-in hands to the shell (the help viewer, the web browser):
// appends its program name and command line to the file that SHELL_RECORD names, shows in a
// small window what it was started with, and notes "closed" when that window is asked to close.
// It ends by itself after a few seconds (SHELL_RECORD_LIFE_MS, default 5000). Its window does not
// take the focus from the IDE and keeps clear of the IDE's main window where the screen has room.
// For tests of a viewer that hangs: SHELL_RECORD_WINDOWS=N shows N windows, and
// SHELL_RECORD_CLOSE_MS=MS makes each take that long to answer a request to close.
#include <windows.h>

#include "base/UniqueHandle.h"
#include "base/WindowClass.h"
#include "ideapi/ToolsApi.h"

#include <cstdlib>
#include <string>

namespace {

constexpr UINT_PTR kLifeTimer = 1;
constexpr UINT kDefaultLifeMs = 5000;
constexpr int kWidth = 440, kHeight = 92, kMargin = 6;

std::string shownText; // what the window shows: the program and its arguments
int openWindows = 0;   // the process ends with its last window

UINT EnvironmentNumber(const char* name, UINT fallback) {
    char text[16] = "";
    if (!::GetEnvironmentVariableA(name, text, sizeof text)) return fallback;
    int value = std::atoi(text);
    return value > 0 ? static_cast<UINT>(value) : fallback;
}

void Record(const std::string& line) {
    char file[MAX_PATH] = "";
    if (!::GetEnvironmentVariableA("SHELL_RECORD", file, MAX_PATH)) return;
    HANDLE h = ::CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(h);
}

void Paint(HWND hwnd) {
    PaintDc paint(hwnd);
    HDC dc = paint.get();
    RECT area;
    ::GetClientRect(hwnd, &area);
    ::InflateRect(&area, -kMargin, -kMargin);
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextA(dc, shownText.c_str(), -1, &area,
                DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    ::SelectObject(dc, old);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_CLOSE:
            ::Sleep(EnvironmentNumber("SHELL_RECORD_CLOSE_MS", 0)); // a hung viewer, where asked
            Record("closed");
            ::DestroyWindow(hwnd);
            return 0;
        case WM_TIMER:
            ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (--openWindows == 0) ::PostQuitMessage(0);
            return 0;
        }
    } catch (...) {
    }
    return ::DefWindowProcA(hwnd, msg, wp, lp);
}

// The command line without the program's own name, line breaks written as \r and \n so that
// each start is one line of the record.
std::string Arguments() {
    const char* p = ::GetCommandLineA();
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) {
        }
        if (*p) ++p;
    } else {
        while (*p && *p != ' ')
            ++p;
    }
    if (*p == ' ') ++p;
    std::string out;
    for (; *p; ++p)
        out += *p == '\r' ? "\\r" : *p == '\n' ? "\\n" : std::string(1, *p);
    return out;
}

// The bottom right corner of the work area, or the bottom left one when only that corner keeps
// clear of the IDE's main window (its menu bar is at the top, so a corner at the bottom suits).
POINT Placement() {
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const POINT right{work.right - kWidth, work.bottom - kHeight};
    const POINT left{work.left, work.bottom - kHeight};
    RECT ide;
    HWND main = ::FindWindowA(kIdeMainWindowClass, nullptr);
    if (!main || !::IsWindowVisible(main) || !::GetWindowRect(main, &ide)) return right;
    auto clear = [&](POINT at) {
        RECT mine{at.x, at.y, at.x + kWidth, at.y + kHeight}, both;
        return !::IntersectRect(&both, &mine, &ide);
    };
    return clear(right) || !clear(left) ? right : left;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    try {
        char self[MAX_PATH];
        ::GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string name = self;
        name = name.substr(name.find_last_of('\\') + 1);
        const std::string arguments = Arguments();
        Record(name + "\t" + arguments);
        shownText = "The shell started " + name + " with:\r\n" + arguments +
                    "\r\n(a recorder standing in for it; it closes by itself)";

        brimlore::RegisterWindowClass({.name = "ShellRecorder",
                                       .procedure = Proc,
                                       .module = instance,
                                       .background = COLOR_WINDOW});
        // Shown without taking the focus, so that the user or a script goes on in the IDE.
        POINT at = Placement();
        std::string title = name + " (stand-in)";
        const UINT windows = EnvironmentNumber("SHELL_RECORD_WINDOWS", 1);
        for (UINT i = 0; i < windows; ++i) {
            HWND hwnd = ::CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "ShellRecorder",
                                          title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, at.x,
                                          at.y - static_cast<int>(i) * 8, kWidth, kHeight, nullptr,
                                          nullptr, instance, nullptr);
            if (!hwnd) return 1;
            ++openWindows;
            ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
            ::SetTimer(hwnd, kLifeTimer, EnvironmentNumber("SHELL_RECORD_LIFE_MS", kDefaultLifeMs),
                       nullptr);
        }
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
            ::DispatchMessageA(&msg);
        return 0;
    } catch (...) {
        return 1;
    }
}
