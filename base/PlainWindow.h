// The base of the add-in's plain (non-dialog) windows: the window procedure finds its object
// (handed over as CreateWindowEx's creation parameter), no exception leaves it, and each window
// answers only its own messages, by a message map as DialogWindow's; the rest go to
// DefWindowProc.
#pragma once

#include <windows.h>
#include <cstddef>
#include <optional>

namespace brimlore {

// One entry of a plain window's message map: a message and the member of `Window` that answers
// it as a window procedure answers.
template <typename Window> struct WindowMessageHandler {
    UINT msg;
    LRESULT (Window::*answer)(WPARAM wp, LPARAM lp);
};

// Hands `msg` to its handler in `map`; nullopt for a message the map does not name (it goes to
// DefWindowProc).
template <typename Window, std::size_t N>
std::optional<LRESULT> Dispatch(Window& window, const WindowMessageHandler<Window> (&map)[N],
                                UINT msg, WPARAM wp, LPARAM lp) {
    for (const WindowMessageHandler<Window>& entry : map)
        if (entry.msg == msg) return (window.*entry.answer)(wp, lp);
    return std::nullopt;
}

class PlainWindow {
  public:
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;

    // The window from WM_NCCREATE until WM_NCDESTROY; nullptr otherwise.
    HWND Handle() const { return hwnd_; }

    // The procedure of the window class; each window's CreateWindowEx hands it CreationParam().
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  protected:
    // `name` names the window in the trace of a failure inside its procedure.
    explicit PlainWindow(const char* name) : name_(name) {}
    // A window that outlives its object no longer reaches it.
    virtual ~PlainWindow();

    // One message: its answer, or nullopt for DefWindowProc's. It must not delete the object;
    // a failure is traced and the message goes to DefWindowProc.
    virtual std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) = 0;

    LPVOID CreationParam() { return this; }

    HWND hwnd_ = nullptr;

  private:
    const char* name_;
};

} // namespace brimlore
