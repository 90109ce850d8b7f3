/*
 * Passes dialog messages to Route, taking the object from lParam only at WM_INITDIALOG, where it
 * carries CreationParam().
 */
#include "DialogWindow.h"

namespace brimlore {

INT_PTR CALLBACK DialogWindow::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WindowObject* created = msg == WM_INITDIALOG ? reinterpret_cast<WindowObject*>(lp) : nullptr;
    return Route(hwnd, msg, wp, lp, DWLP_USER, created).value_or(FALSE);
}

} // namespace brimlore
