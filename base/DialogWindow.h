// The base of the add-in's dialog windows (WindowObject): the dialog procedure finds its object
// from the creation parameter of DialogBoxParam or CreateDialog...Param.
#pragma once

#include "WindowObject.h"

namespace brimlore {

class DialogWindow : public WindowObject {
  protected:
    // `name` names the window in the trace of a failure inside its procedure.
    explicit DialogWindow(const char* name) : WindowObject(name, DWLP_USER) {}

    // The procedure to hand to DialogBoxParam or CreateDialog...Param, with CreationParam(). A
    // message that HandleMessage does not answer is answered FALSE (the dialog manager's).
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LPARAM CreationParam() { return reinterpret_cast<LPARAM>(static_cast<WindowObject*>(this)); }
};

} // namespace brimlore
