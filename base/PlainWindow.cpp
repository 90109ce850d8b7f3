/*
 * Links a plain window to its C++ object through GWLP_USERDATA and lets DefWindowProc answer
 * whatever the object leaves open or fails on.
 */
#include "PlainWindow.h"
#include "Diagnostics.h"

namespace brimlore {

PlainWindow::~PlainWindow() {
    // A window already destroyed has reset hwnd_, so its stale handle is not touched.
    if (hwnd_) ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
}

LRESULT CALLBACK PlainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto created =
            static_cast<PlainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        if (created) created->hwnd_ = hwnd;
    }
    auto self = reinterpret_cast<PlainWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Covers messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, and those after the
    // object has gone.
    if (!self) return ::DefWindowProcA(hwnd, msg, wp, lp);
    std::optional<LRESULT> answer;
    try {
        answer = self->HandleMessage(msg, wp, lp);
    } catch (...) {
        TraceCaughtException(self->name_);
        answer.reset(); // the window goes on
    }
    // Unlinked only after the handler ran, so it can still use hwnd_.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return answer ? *answer : ::DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace brimlore
