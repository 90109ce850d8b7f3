/*
 * Ties a dialog window to its C++ object: WM_INITDIALOG brings the pointer, DWLP_USER keeps it,
 * and WM_NCDESTROY clears both directions of the link.
 */
#include "DialogWindow.h"
#include "Diagnostics.h"

namespace brimlore {

INT_PTR CALLBACK DialogWindow::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, lp);
        reinterpret_cast<DialogWindow*>(lp)->hwnd_ = hwnd;
    }
    auto self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no object is stored
    // yet.
    if (!self) return FALSE;
    INT_PTR result = FALSE;
    try {
        result = self->HandleMessage(msg, wp, lp); // may delete the object
    } catch (...) {
        TraceCaughtException(self->name_);
        result = FALSE; // the window goes on
    }
    // After a handler that returned normally, self is used only for this message, since another
    // may have deleted the object.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

void DialogWindow::SizeAndCentre(SIZE client, UINT flags) {
    // Starts from the client area at 0,0 and is grown outwards by the frame.
    RECT frame{0, 0, client.cx, client.cy};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrA(hwnd_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrA(hwnd_, GWL_EXSTYLE)));
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    ::SetWindowPos(hwnd_, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, flags);
}

} // namespace brimlore
