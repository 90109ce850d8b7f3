#include "MenuIconWork.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"

namespace brimlore {

std::shared_ptr<MenuIconWork> MenuIconWork::Start(MenuIconPlan plan, HWND window, UINT message,
                                                  WPARAM wParam, bool judged,
                                                  std::function<void()> exchangeStarted) {
    auto work = std::make_shared<MenuIconWork>(std::move(plan), window, message, wParam);
    if (judged) work->phase_ = Phase::kDownload;
    work->exchangeStarted_ = std::move(exchangeStarted);
    try {
        RunOnNetWorker(work);
    } catch (const std::exception& e) {
        throw AddinError("No worker for the icon " + work->plan_.path + ": " + e.what());
    }
    return work;
}

bool MenuIconWork::Step() {
    if (report_.Cancelled()) {
        // A download under way ends through its exchange, which Cancel stopped.
        if (phase_ != Phase::kAwaitDownload) finished_.Set();
        return false;
    }
    try {
        switch (phase_) {
        case Phase::kJudge:
            Judge();
            break;
        case Phase::kDownload:
            StartDownload();
            break;
        case Phase::kReread: {
            std::optional<JudgedCacheFile> read;
            if (!Read(read)) break;
            Publish(read); // "" when the file has gone
            Finish();
            break;
        }
        case Phase::kAwaitDownload:
        case Phase::kDone:
            break;
        }
    } catch (...) {
        error_ = std::current_exception();
        Finish();
    }
    return phase_ != Phase::kDone;
}

void MenuIconWork::Waits(std::vector<HANDLE>& handles, ULONGLONG& wakeAt) {
    handles.push_back(wake_.get());
    if (retryAt_ != 0) wakeAt = retryAt_;
}

void MenuIconWork::Dropped(const std::string& why) {
    if (phase_ == Phase::kDone) return;
    dropped_ = true;
    error_ = std::make_exception_ptr(AddinError(why));
    // A download under way ends through its exchange, a job of its own, and then the work.
    if (phase_ != Phase::kAwaitDownload) Finish();
}

bool MenuIconWork::Read(std::optional<JudgedCacheFile>& read) {
    JudgedCacheFile file;
    const CacheFileState state = TryCacheFile(plan_.path, file);
    const ULONGLONG now = ::GetTickCount64();
    if (state == CacheFileState::kHeld) {
        if (heldUntil_ == 0) heldUntil_ = now + kHeldFilePatienceMs;
        if (now < heldUntil_) {
            retryAt_ = now + kHeldRetryStepMs;
            return false;
        }
    }
    heldUntil_ = retryAt_ = 0;
    read.reset();
    if (state == CacheFileState::kRead) read = std::move(file);
    return true;
}

void MenuIconWork::Judge() {
    const CacheChangeGate gate = [this](const auto& change) { return Gate(change); };
    // "help.ico" is never tested or renewed once it exists.
    if (plan_.index == 0 && !FileExists(plan_.path)) SaveViewerIcon(plan_.path, gate);
    std::optional<JudgedCacheFile> read;
    if (!Read(read)) return; // held: tried again
    JudgeMenuIcon(plan_, read ? &*read : nullptr, gate);
    // A file judged damaged is not shown (and has gone); a file that could not be read leaves
    // the entry as it is.
    if (read && read->bytes && plan_.loads.value_or(true)) Publish(read);
    if (plan_.download)
        StartDownload();
    else
        Finish();
}

void MenuIconWork::StartDownload() {
    phase_ = Phase::kAwaitDownload;
    std::shared_ptr<HttpExchange> exchange;
    try {
        auto self = shared_from_this();
        exchange = HttpExchange::Start(plan_.url, {}, [self](HttpOutcome& o) { self->Stored(o); });
    } catch (const HttpError& e) {
        // An address the client refuses fails as a request does, with the cache's rules for a
        // failure (the MSDN entry's built-in icon).
        HttpOutcome failed;
        failed.error = e.what();
        Stored(failed);
        return;
    }
    if (exchangeStarted_) exchangeStarted_();
    // From here Cancel stops the exchange; when it has come already, the exchange stops now.
    report_.StopOnCancel([exchange] { exchange->Stop(); });
}

void MenuIconWork::Stored(HttpOutcome& outcome) {
    try {
        // The cache file changes only while Cancel has not been called: once it has returned,
        // nothing is written or deleted.
        if (!report_.Cancelled())
            changed_ = StoreMenuIconDownload(plan_, outcome,
                                             [this](const auto& change) { return Gate(change); });
    } catch (...) {
        error_ = std::current_exception();
    }
    if (changed_ && !report_.Cancelled() && !dropped_) {
        phase_ = Phase::kReread; // the new file (or none), read at the job's next step
        ::SetEvent(wake_.get());
    } else {
        Finish();
    }
}

void MenuIconWork::Publish(const std::optional<JudgedCacheFile>& read) {
    report_.Unless([&] {
        SlimLock hold(readingLock_);
        reading_ = read && read->bytes ? *read->bytes : std::string();
        return true;
    });
    report_.Post();
}

void MenuIconWork::Finish() {
    phase_ = Phase::kDone;
    retryAt_ = 0;
    finished_.Set();
    report_.Post();
    ::SetEvent(wake_.get()); // the worker drops the job at its next step
}

std::optional<std::string> MenuIconWork::TakeReading() {
    SlimLock hold(readingLock_);
    std::optional<std::string> reading = std::move(reading_);
    reading_.reset();
    return reading;
}

bool MenuIconWork::Changed() const {
    if (error_) std::rethrow_exception(error_);
    return changed_;
}

void MenuIconWork::Cancel() {
    report_.Cancel(); // and the exchange, when one has started, is stopped
    ::SetEvent(wake_.get());
}

} // namespace brimlore
