#include "IconDownload.h"
#include "base/Errors.h"

namespace brimlore {

std::shared_ptr<IconDownload> IconDownload::Start(MenuIconPlan plan, HWND window, UINT message,
                                                  WPARAM wParam) {
    auto download = std::make_shared<IconDownload>(std::move(plan), window, message, wParam);
    if (!StartModuleThread([download] { download->Run(); }))
        throw AddinError("No thread for the download of " + download->plan_.url);
    return download;
}

void IconDownload::Run() {
    bool changed = false;
    std::exception_ptr error;
    try {
        // The cache file changes only under the lock that Cancel takes, and only while Cancel
        // has not been called: once it has returned, nothing is written or deleted.
        changed =
            DownloadMenuIcon(plan_, cancel_.get(), [this](const std::function<bool()>& change) {
                SlimLock hold(lock_);
                return !cancelled_ && change();
            });
    } catch (...) {
        error = std::current_exception();
    }
    SlimLock hold(lock_);
    changed_ = changed;
    error_ = error;
    finished_.Set();
    if (!cancelled_) ::PostMessageA(window_, message_, wParam_, 0);
}

bool IconDownload::Changed() const {
    if (error_) std::rethrow_exception(error_);
    return changed_;
}

void IconDownload::Cancel() {
    SlimLock hold(lock_);
    cancelled_ = true;
    cancel_.Set();
}

} // namespace brimlore
