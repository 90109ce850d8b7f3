/*
 * One lock orders a worker's change or post against the owner's cancellation.
 */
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

void WindowReport::Cancel() {
    SlimLock hold(lock_);
    cancelled_ = true;
}

bool WindowReport::Cancelled() const {
    SlimLock hold(lock_);
    return cancelled_;
}

} // namespace brimlore
