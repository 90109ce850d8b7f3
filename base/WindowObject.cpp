#include "WindowObject.h"
#include "Diagnostics.h"

namespace brimlore {

WindowObject::~WindowObject() {
    if (hwnd_) ::SetWindowLongPtrA(hwnd_, slot_, 0);
}

std::optional<LRESULT> WindowObject::Route(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int slot,
                                           WindowObject* created) {
    if (created) {
        ::SetWindowLongPtrA(hwnd, slot, reinterpret_cast<LONG_PTR>(created));
        created->hwnd_ = hwnd;
    }
    auto self = reinterpret_cast<WindowObject*>(::GetWindowLongPtrA(hwnd, slot));
    if (!self) return std::nullopt;
    std::optional<LRESULT> answer;
    try {
        answer = self->HandleMessage(msg, wp, lp); // may delete the object
    } catch (...) {
        TraceCaughtException(self->name_);
        answer.reset(); // the window goes on
    }
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, slot, 0);
        self->hwnd_ = nullptr;
    }
    return answer;
}

void WindowObject::SizeAndCentre(SIZE client, UINT flags) {
    RECT frame{0, 0, client.cx, client.cy};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrA(hwnd_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrA(hwnd_, GWL_EXSTYLE)));
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    ::SetWindowPos(hwnd_, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, flags);
}

} // namespace brimlore
