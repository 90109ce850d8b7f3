// One menu icon's download on a worker thread of its own, which the thread and its owner on the
// main thread share; the owner hears of the end by a message posted to its window.
#pragma once

#include "FaviconCache.h"
#include "base/ModuleThread.h"

#include <exception>
#include <memory>

namespace brimlore {

class IconDownload {
  public:
    // Starts DownloadMenuIcon(plan) on its worker (StartModuleThread). When the download has
    // ended, `message` with `wParam` is posted to `window`, unless Cancel came first. Fails with
    // an AddinError when no thread can be started.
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
    // retries: a fraction of a second). The worker finishes on its own.
    void Cancel();

    IconDownload(MenuIconPlan plan, HWND window, UINT message, WPARAM wParam)
        : plan_(std::move(plan)), window_(window), message_(message), wParam_(wParam) {}

  private:
    void Run();

    const MenuIconPlan plan_;
    const HWND window_;
    const UINT message_;
    const WPARAM wParam_;
    SharedEvent finished_, cancel_;
    SRWLOCK lock_ = SRWLOCK_INIT; // guards cancelled_ and every change of the cache file
    bool cancelled_ = false;
    bool changed_ = false;
    std::exception_ptr error_;
};

} // namespace brimlore
