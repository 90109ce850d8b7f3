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
    try {
        changed_ = DownloadMenuIcon(plan_, cancel_.get());
    } catch (...) {
        error_ = std::current_exception();
    }
    SlimLock hold(lock_);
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
