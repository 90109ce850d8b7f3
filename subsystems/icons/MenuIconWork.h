// One menu icon's work off the main thread, as a job of the one network worker
// (base/net/NetWorker): its cache file read and judged (a held file tried again, without
// blocking the worker, until it can be read or kHeldFilePatienceMs have passed), "help.ico"
// saved from the viewer when it is missing, the due download and its store, and the file read
// again once the download changed it. The worker and its owner on the main thread share the
// object; the owner hears of each new reading and of the end by a message posted to its window
// (base/WindowReport) and decodes the bytes itself.
#pragma once

#include "FaviconCache.h"
#include "HttpClient.h"
#include "base/ModuleThread.h"
#include "base/WindowReport.h"
#include "base/net/NetWorker.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlore {

// How long a cache file that another program holds is tried again before its entry goes on
// without it (the entry keeps its image without an icon; a due download still runs).
inline constexpr DWORD kHeldFilePatienceMs = 10000;

class MenuIconWork : public NetJob, public std::enable_shared_from_this<MenuIconWork> {
  public:
    // Starts the work of `plan` on the worker: PlanMenuIcon's, not yet judged, or with
    // `judged` one that JudgeMenuIcon has judged already (its file read and shown by the
    // caller), when only its due download is left. `message` with `wParam` is posted to
    // `window` after each new reading of the file and at the end, unless Cancel came first.
    // `exchangeStarted` (tests) runs on the worker once the download's exchange has started,
    // before Cancel can reach it. Fails with an AddinError when the worker cannot be started.
    static std::shared_ptr<MenuIconWork> Start(MenuIconPlan plan, HWND window, UINT message,
                                               WPARAM wParam, bool judged = false,
                                               std::function<void()> exchangeStarted = {});

    // On the owner's thread: the cache file's bytes as last read, when they were read since the
    // last call ("" for a file that has gone); nullopt when nothing new was read.
    std::optional<std::string> TakeReading();
    // Set once the work has ended (also when it failed or was cancelled).
    HANDLE Finished() const { return finished_.get(); }
    bool IsFinished() const { return finished_.IsSet(); }
    // Once finished: whether the download wrote or deleted the cache file. Rethrows what the
    // work threw (a cache file that could not be written is traced, not thrown).
    bool Changed() const;
    // Ends the work: once Cancel has returned the cache file is neither written nor deleted
    // and nothing is posted. A change of the file under way finishes first (bounded by its
    // retries: a fraction of a second). The exchange's connection closes at the worker's next
    // step.
    void Cancel();

    MenuIconWork(MenuIconPlan plan, HWND window, UINT message, WPARAM wParam)
        : plan_(std::move(plan)), report_(window, message, wParam) {}

    bool Step() override;
    void Waits(std::vector<HANDLE>& handles, ULONGLONG& wakeAt) override;
    void Dropped(const std::string& why) override;

  private:
    enum class Phase { kJudge, kDownload, kAwaitDownload, kReread, kDone };
    // On the worker: one attempt at the file; false while it is held and patience is left.
    bool Read(std::optional<JudgedCacheFile>& read);
    void Judge();
    void StartDownload();
    // On the worker, once the exchange has ended (or could not start).
    void Stored(HttpOutcome& outcome);
    // Hands the file as read to the owner ("" for none) and tells it.
    void Publish(const std::optional<JudgedCacheFile>& read);
    void Finish();
    bool Gate(const std::function<bool()>& change) { return report_.Unless(change); }

    // The worker's alone.
    MenuIconPlan plan_;
    Phase phase_ = Phase::kJudge;
    ULONGLONG heldUntil_ = 0, retryAt_ = 0; // while the file is held
    bool dropped_ = false;                  // by the worker: nothing is stepped any more
    bool changed_ = false;                  // written before `finished_` is set
    std::exception_ptr error_;              // likewise

    std::function<void()> exchangeStarted_;

    // Guards every change of the cache file and every message, and stops the exchange.
    WindowReport report_;
    SharedEvent finished_;
    UniqueKernelHandle wake_{::CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    SRWLOCK readingLock_ = SRWLOCK_INIT;
    std::optional<std::string> reading_; // under `readingLock_`
};

} // namespace brimlore
