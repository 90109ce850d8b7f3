#include "WindowReport.h"
#include "ModuleThread.h"

namespace brimlore {

bool WindowReport::Unless(const std::function<bool()>& change) {
    SlimLock hold(lock_);
    // `change` must not call this object's methods: an SRW lock is not recursive.
    return !cancelled_ && change();
}

bool WindowReport::Post() {
    SlimLock hold(lock_);
    return !cancelled_ && ::PostMessageA(window_, message_, wParam_, 0) != 0;
}

bool WindowReport::StopOnCancel(std::function<void()> stop) {
    {
        SlimLock hold(lock_);
        if (!cancelled_) {
            stop_ = std::move(stop);
            return true;
        }
    }
    if (stop) stop();
    return false;
}

void WindowReport::Cancel() {
    std::function<void()> stop;
    {
        SlimLock hold(lock_);
        cancelled_ = true;
        stop = std::move(stop_);
        stop_ = nullptr;
    }
    if (stop) stop();
}

bool WindowReport::Cancelled() const {
    SlimLock hold(lock_);
    return cancelled_;
}

} // namespace brimlore
