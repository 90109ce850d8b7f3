// The base of the add-in's dialog windows: the dialog procedure finds its object (handed over
// as the creation parameter), no exception leaves it, and each window handles only its own
// messages.
#pragma once

#include <windows.h>
#include <cstddef>

namespace brimlore {

// One entry of a dialog's message map, as WTL's message maps have them: a message and the member
// of `Window` that answers it as a dialog procedure answers.
template <typename Window> struct MessageHandler {
    UINT msg;
    INT_PTR (Window::*answer)(WPARAM wp, LPARAM lp);
};

// Hands `msg` to its handler in `map`; a message the map does not name is answered FALSE (the
// dialog manager handles it).
template <typename Window, std::size_t N>
INT_PTR Dispatch(Window& window, const MessageHandler<Window> (&map)[N], UINT msg, WPARAM wp,
                 LPARAM lp) {
    for (const MessageHandler<Window>& entry : map)
        if (entry.msg == msg) return (window.*entry.answer)(wp, lp);
    return FALSE;
}

class DialogWindow {
  public:
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // The window from WM_INITDIALOG until WM_NCDESTROY; nullptr otherwise.
    HWND Handle() const { return hwnd_; }

  protected:
    // `name` names the window in the trace of a failure inside its procedure.
    explicit DialogWindow(const char* name) : name_(name) {}
    virtual ~DialogWindow() = default;

    // One message, answered as a dialog procedure answers. It may delete the object, except on
    // WM_NCDESTROY; a failure is traced and answered FALSE.
    virtual INT_PTR HandleMessage(UINT msg, WPARAM wp, LPARAM lp) = 0;

    // The procedure to hand to DialogBoxParam or CreateDialog...Param, with CreationParam().
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LPARAM CreationParam() { return reinterpret_cast<LPARAM>(this); }

    // Sizes the window to a client area of `client` and centres it on the screen.
    void SizeAndCentre(SIZE client, UINT flags);

    HWND hwnd_ = nullptr;

  private:
    const char* name_;
};

} // namespace brimlore
