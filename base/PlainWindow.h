// The base of the add-in's plain (non-dialog) windows (WindowObject): the window procedure finds
// its object from CreateWindowEx's creation parameter; the messages it does not answer go to
// DefWindowProc.
#pragma once

#include "WindowObject.h"

namespace brimlore {

class PlainWindow : public WindowObject {
  public:
    // The procedure of the window class; each window's CreateWindowEx hands it CreationParam().
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  protected:
    // `name` names the window in the trace of a failure inside its procedure.
    explicit PlainWindow(const char* name) : WindowObject(name, GWLP_USERDATA) {}

    LPVOID CreationParam() { return static_cast<WindowObject*>(this); }
};

} // namespace brimlore
