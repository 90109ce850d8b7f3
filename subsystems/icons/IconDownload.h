// One menu icon's download as a job of the one network worker (base/net/NetWorker), which the
// worker and its owner on the main thread share; the owner hears of the end by a message posted
// to its window (base/WindowReport).
#pragma once

#include "FaviconCache.h"
#include "HttpClient.h"
#include "base/ModuleThread.h"
#include "base/WindowReport.h"

#include <exception>
#include <memory>

namespace brimlore {

class IconDownload {
  public:
    // Starts DownloadMenuIcon(plan) on the worker. When the download has ended, `message` with
    // `wParam` is posted to `window`, unless Cancel came first. Fails with an AddinError when
    // the worker cannot be started.
    static std::shared_ptr<IconDownload> Start(MenuIconPlan plan, HWND window, UINT message,
                                               WPARAM wParam);

    const MenuIconPlan& Plan() const { return plan_; }
    // Set once the download has ended (also when it failed or was cancelled).
    HANDLE Finished() const { return finished_.get(); }
    bool IsFinished() const { return finished_.IsSet(); }
    // Once finished: whether the cache file was written or deleted. Rethrows what the download
    // threw (a cache file that could not be written is traced, not thrown).
    bool Changed() const;
    // Ends the download: once Cancel has returned the cache file is neither written nor deleted
    // and nothing is posted. A change of the file under way finishes first (bounded by its
    // retries: a fraction of a second). The exchange's connection closes at the worker's next
    // step.
    void Cancel();

    IconDownload(MenuIconPlan plan, HWND window, UINT message, WPARAM wParam)
        : plan_(std::move(plan)), report_(window, message, wParam) {}

  private:
    // On the worker, once the exchange has ended (or could not start).
    void Stored(HttpOutcome& outcome);

    const MenuIconPlan plan_;
    WindowReport report_; // guards every change of the cache file and the message
    SharedEvent finished_;
    std::shared_ptr<HttpExchange> exchange_; // set before the worker may end it
    bool changed_ = false;                   // written before `finished_` is set
    std::exception_ptr error_;
};

} // namespace brimlore
