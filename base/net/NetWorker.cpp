/*
 * Runs queued jobs on a single background thread. Callers push a job under the lock and set the
 * wake event; the thread moves the queue into a list of its own, steps each job, then sleeps on
 * the jobs' handles and that event until one is set or the earliest deadline passes. Starting and
 * ending are both decided under the same lock, so a new job either reaches the running thread or
 * starts another.
 */
#include "NetWorker.h"
#include "Winsock.h"
#include "base/Diagnostics.h"
#include "base/ModuleThread.h"

#include <algorithm>

namespace brimlore {

namespace {

// The worker's stack: the jobs keep their buffers on the heap.
constexpr SIZE_T kWorkerStackBytes = 256 << 10;
// How often a job whose handles did not fit into one wait is stepped anyway.
constexpr DWORD kOverflowPollMs = 20;

struct WorkerState {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<std::shared_ptr<NetJob>> incoming; // under `lock`
    bool running = false;                          // under `lock`
    DWORD threadId = 0;                            // under `lock`
    // Auto-reset: a set that comes while the worker is stepping jobs stays pending, so the next
    // wait returns at once and the new job is not left in the queue.
    UniqueKernelHandle wake{::CreateEventA(nullptr, FALSE, FALSE, nullptr)};
};

WorkerState& State() {
    static WorkerState state;
    return state;
}

void WorkerMain() {
    WorkerState& state = State();
    WinsockSession winsock; // for every job of this run of the worker
    std::vector<std::shared_ptr<NetJob>> jobs;
    std::vector<HANDLE> handles, mine;
    for (;;) {
        {
            SlimLock hold(state.lock);
            for (auto& job : state.incoming)
                jobs.push_back(std::move(job));
            state.incoming.clear();
            // A job pushed before this lock is in `jobs` by now; one pushed after it finds
            // `running` false and starts a new thread.
            if (jobs.empty()) {
                state.running = false;
                state.threadId = 0;
                return;
            }
        }
        for (size_t i = 0; i < jobs.size();) {
            // Stays false when Step throws, so a failed job is erased like a finished one.
            bool going = false;
            try {
                going = jobs[i]->Step();
            } catch (...) {
                TraceCaughtException("network job");
            }
            if (going) {
                ++i;
            } else {
                jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (jobs.empty()) continue; // the lock decides whether the worker ends

        // The wake event takes the first of the 64 places, which leaves 63: 21 jobs with three
        // handles each.
        handles.assign(1, state.wake.get());
        ULONGLONG wakeAt = 0;
        bool overflow = false;
        for (const auto& job : jobs) {
            mine.clear();
            ULONGLONG at = 0;
            job->Waits(mine, at);
            // 0 means no deadline, so it must not enter the minimum as the earliest time.
            if (at != 0) wakeAt = wakeAt == 0 ? at : std::min(wakeAt, at);
            // A job's handles go in together or not at all; a job left out is stepped by the poll.
            if (handles.size() + mine.size() > MAXIMUM_WAIT_OBJECTS)
                overflow = true;
            else
                handles.insert(handles.end(), mine.begin(), mine.end());
        }
        DWORD timeout = wakeAt == 0 ? INFINITE : MsUntil(wakeAt);
        if (overflow) timeout = std::min(timeout, kOverflowPollMs);
        ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                 timeout);
    }
}

// Memory the system writes into until it sets an event.
class KeepJob : public NetJob {
  public:
    KeepJob(HANDLE event, std::shared_ptr<void> owned) : event_(event), owned_(std::move(owned)) {}
    bool Step() override { return ::WaitForSingleObject(event_, 0) != WAIT_OBJECT_0; }
    void Waits(std::vector<HANDLE>& handles, ULONGLONG&) override { handles.push_back(event_); }

  private:
    HANDLE event_; // owned by `owned_`
    std::shared_ptr<void> owned_;
};

class TaskJob : public NetJob {
  public:
    explicit TaskJob(std::function<void()> task) : task_(std::move(task)) {}
    bool Step() override {
        // Moved to a local, so what the task captured is destroyed as this step ends, also when it
        // throws.
        auto task = std::move(task_);
        task_ = nullptr;
        if (task) task();
        return false;
    }
    void Waits(std::vector<HANDLE>&, ULONGLONG&) override {}

  private:
    std::function<void()> task_;
};

} // namespace

void RunTaskOnNetWorker(std::function<void()> task) {
    RunOnNetWorker(std::make_shared<TaskJob>(std::move(task)));
}

void RunOnNetWorker(std::shared_ptr<NetJob> job) {
    WorkerState& state = State();
    SlimLock hold(state.lock);
    if (!state.running) {
        DWORD* threadId = &state.threadId;
        // The lock is held across the start, so the new thread cannot find the queue empty and end
        // before the job is in it.
        if (!StartModuleThread(WorkerMain, kWorkerStackBytes, threadId))
            throw NetError("No thread for the network");
        state.running = true;
    }
    state.incoming.push_back(std::move(job));
    ::SetEvent(state.wake.get());
}

void KeepUntilSet(HANDLE event, std::shared_ptr<void> owned) {
    try {
        // `owned` is copied here, not moved, so the handler below still holds it.
        RunOnNetWorker(std::make_shared<KeepJob>(event, owned));
    } catch (...) {
        new std::shared_ptr<void>(std::move(owned)); // never freed: the system may write there
    }
}

DWORD NetWorkerThreadId() {
    WorkerState& state = State();
    SlimLock hold(state.lock);
    return state.threadId;
}

} // namespace brimlore
