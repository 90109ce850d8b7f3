// The one way a window class is registered here, the add-in's and the IDE stand-in's alike
// (inline: the stand-in and its tools link no code of base/).
#pragma once

#include <windows.h>

namespace brimlore {

struct WindowClass {
    const char* name;
    WNDPROC procedure;
    HINSTANCE module;               // whose windows these are
    LPCSTR cursor = IDC_ARROW;      // a system cursor
    int background = COLOR_BTNFACE; // a system colour
    int extraBytes = 0;             // cbWndExtra: DLGWINDOWEXTRA for a dialog's own class
    HICON icon = nullptr;
};

// Registers `c` unless its module has a class of that name already (an earlier window's), which
// is then taken as it is; false when neither (the last error says why).
inline bool RegisterWindowClass(const WindowClass& c) {
    WNDCLASSA wc{};
    if (::GetClassInfoA(c.module, c.name, &wc)) return true;
    wc.lpfnWndProc = c.procedure;
    wc.cbWndExtra = c.extraBytes;
    wc.hInstance = c.module;
    wc.hIcon = c.icon;
    wc.hCursor = ::LoadCursorA(nullptr, c.cursor);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(c.background + 1));
    wc.lpszClassName = c.name;
    return ::RegisterClassA(&wc) != 0;
}

} // namespace brimlore
