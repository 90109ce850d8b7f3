// How a worker reports to a window of the main thread, and how the add-in's private window
// messages get their ids.
#pragma once

#include <windows.h>
#include <functional>

namespace brimlore {

// The private messages of the add-in's own windows, all in this one table so that no two share
// an id. Each goes only to windows of the add-in's own classes, whose WM_APP range is theirs
// alone.
enum AddinMessage : UINT {
    kMenuIconArrived = WM_APP + 0x50,    // a menu icon's work has ended; wParam: the entry
    kQuoteFocusBrowser = WM_APP + 0x51,  // the quote window's browser container got the focus
    kQuoteProbeAnswered = WM_APP + 0x52, // the quote probe has ended
};

// The gate between a worker and its owner on the main thread: the worker's last changes and
// its message run only while the owner has not cancelled, and the owner's Cancel waits for a
// change under way. Once Cancel has returned, nothing is changed and nothing is posted. Shared
// by the worker and the owner (both hold the object that holds it).
class WindowReport {
  public:
    WindowReport(HWND window, UINT message, WPARAM wParam = 0)
        : window_(window), message_(message), wParam_(wParam) {}
    WindowReport(const WindowReport&) = delete;
    WindowReport& operator=(const WindowReport&) = delete;

    // On the worker: runs `change` unless cancelled, holding Cancel off while it runs; answers
    // what it answered, false when it did not run.
    bool Unless(const std::function<bool()>& change);
    // On the worker: posts the message unless cancelled; answers whether it was posted.
    bool Post();
    // On the worker: `stop` (ending something under way, such as a download) is to run when the
    // owner cancels, on the owner's thread once Cancel's hold has ended; or here and now when the
    // owner has cancelled already, and then this answers false. Either way it runs once. A later
    // stop replaces an earlier one that has not run, which then never runs.
    bool StopOnCancel(std::function<void()> stop);
    // On the owner's thread: cancels, taking the worker's stop in the same hold, so that a stop
    // attached at any moment runs (Cancel runs it outside the hold).
    void Cancel();
    bool Cancelled() const;

  private:
    const HWND window_;
    const UINT message_;
    const WPARAM wParam_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    bool cancelled_ = false;     // under `lock_`
    std::function<void()> stop_; // under `lock_`
};

} // namespace brimlore
