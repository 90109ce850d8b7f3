#include "PlainWindow.h"

namespace brimlore {

LRESULT CALLBACK PlainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WindowObject* created =
        msg == WM_NCCREATE
            ? static_cast<WindowObject*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams)
            : nullptr;
    // An answer of 0 is still an answer; only an empty optional goes on to DefWindowProcA, whose
    // result is then returned.
    if (std::optional<LRESULT> answer = Route(hwnd, msg, wp, lp, GWLP_USERDATA, created))
        return *answer;
    return ::DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace brimlore
