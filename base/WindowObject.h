// What the add-in's windows share, whichever base they take (DialogWindow, PlainWindow): the
// procedure finds the window's object (handed over at creation, kept in one of the window's
// slots), no exception leaves it, and each window answers only its own messages, by a message
// map as WTL's; and the centring on the screen.
#pragma once

#include <windows.h>
#include <cstddef>
#include <optional>

namespace brimlore {

// One entry of a window's message map: a message and the member of `Window` that answers it, as
// a window procedure answers (LRESULT) or a dialog procedure (INT_PTR).
template <typename Window, typename Answer = LRESULT> struct MessageHandler {
    UINT msg;
    Answer (Window::*answer)(WPARAM wp, LPARAM lp);
};

// Hands `msg` to its handler in `map`; nullopt for a message the map does not name.
template <typename Window, typename Answer, std::size_t N>
std::optional<LRESULT> Dispatch(Window& window, const MessageHandler<Window, Answer> (&map)[N],
                                UINT msg, WPARAM wp, LPARAM lp) {
    for (const MessageHandler<Window, Answer>& entry : map)
        if (entry.msg == msg) return (window.*entry.answer)(wp, lp);
    return std::nullopt;
}

class WindowObject {
  public:
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    // The window from its creation message until WM_NCDESTROY; nullptr otherwise.
    HWND Handle() const { return hwnd_; }

  protected:
    // `name` names the window in the trace of a failure inside its procedure; `slot` is the
    // window's slot that keeps the object (DWLP_USER, GWLP_USERDATA).
    WindowObject(const char* name, int slot) : name_(name), slot_(slot) {}
    // A window that outlives its object no longer reaches it.
    virtual ~WindowObject();

    // One message: its answer, or nullopt for the default one (FALSE for a dialog,
    // DefWindowProc's for a plain window). It may delete the object, except on WM_NCDESTROY; a
    // failure is traced and the default answer given.
    virtual std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) = 0;

    // The common part of the procedures: `created` (the object that the creation message hands
    // over, nullptr for any other message) is kept in `slot`; the object kept there answers, its
    // failure traced; at WM_NCDESTROY the window lets its object go. nullopt when there is no
    // object or no answer.
    static std::optional<LRESULT> Route(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int slot,
                                        WindowObject* created);

    // Sizes the window to a client area of `client` and centres it on the screen.
    void SizeAndCentre(SIZE client, UINT flags);

    HWND hwnd_ = nullptr;

  private:
    const char* name_;
    const int slot_;
};

} // namespace brimlore
