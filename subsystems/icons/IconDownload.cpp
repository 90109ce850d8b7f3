#include "IconDownload.h"
#include "base/Errors.h"
#include "base/net/NetWorker.h"

namespace brimlore {

std::shared_ptr<IconDownload> IconDownload::Start(MenuIconPlan plan, HWND window, UINT message,
                                                  WPARAM wParam) {
    auto download = std::make_shared<IconDownload>(std::move(plan), window, message, wParam);
    try {
        std::shared_ptr<HttpExchange> exchange;
        try {
            exchange = HttpExchange::Start(download->plan_.url, {},
                                           [download](HttpOutcome& o) { download->Stored(o); });
        } catch (const HttpError& e) {
            // An address the client refuses fails as a request does: on the worker, with the
            // cache's rules for a failure (the MSDN entry's built-in icon).
            std::string error = e.what();
            RunTaskOnNetWorker([download, error] {
                HttpOutcome failed;
                failed.error = error;
                download->Stored(failed);
            });
        }
        download->report_.Unless([&] {
            download->exchange_ = std::move(exchange);
            return true;
        });
    } catch (const std::exception& e) {
        throw AddinError("No worker for the download of " + download->plan_.url + ": " + e.what());
    }
    return download;
}

void IconDownload::Stored(HttpOutcome& outcome) {
    bool changed = false;
    std::exception_ptr error;
    try {
        // The cache file changes only while Cancel has not been called: once it has returned,
        // nothing is written or deleted.
        if (!report_.Cancelled())
            changed = StoreMenuIconDownload(
                plan_, outcome, [this](const auto& change) { return report_.Unless(change); });
    } catch (...) {
        error = std::current_exception();
    }
    changed_ = changed;
    error_ = error;
    finished_.Set();
    report_.Post();
}

bool IconDownload::Changed() const {
    if (error_) std::rethrow_exception(error_);
    return changed_;
}

void IconDownload::Cancel() {
    std::shared_ptr<HttpExchange> exchange;
    report_.Unless([&] {
        exchange = exchange_;
        return true;
    });
    report_.Cancel();
    if (exchange) exchange->Stop();
}

} // namespace brimlore
