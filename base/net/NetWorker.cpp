#include "NetWorker.h"
#include "Winsock.h"
#include "base/Diagnostics.h"
#include "base/ModuleThread.h"

#include <algorithm>
#include <optional>
#include <string>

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

using Jobs = std::vector<std::shared_ptr<NetJob>>;

// The jobs handed over since the last round joined to `jobs`; false, the worker ended, when
// there are none at all (decided under the lock that RunOnNetWorker takes).
bool TakeIncoming(WorkerState& state, Jobs& jobs) {
    SlimLock hold(state.lock);
    jobs.reserve(jobs.size() + state.incoming.size()); // what may fail, before anything moves
    for (auto& job : state.incoming)
        jobs.push_back(std::move(job));
    state.incoming.clear();
    if (!jobs.empty()) return true;
    state.running = false;
    state.threadId = 0;
    return false;
}

// Inside the catch of a job's failure: the failure traced, and the job, taken off the worker,
// told so that its owner hears of its end.
void Drop(Jobs& jobs, size_t i) {
    std::shared_ptr<NetJob> job = std::move(jobs[i]);
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
    TraceCaughtException("network job");
    std::string why = "the network job failed";
    try {
        throw;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    try {
        job->Dropped(why);
    } catch (...) {
        TraceCaughtException("network job, dropped");
    }
}

// Steps every job once; a job that is over, or whose step failed, leaves the worker.
void StepAll(Jobs& jobs) {
    for (size_t i = 0; i < jobs.size();) {
        try {
            if (jobs[i]->Step()) {
                ++i;
            } else {
                jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } catch (...) {
            Drop(jobs, i);
        }
    }
}

// One round's wait: the worker's handle, then each job's, and where each job's lie.
struct WaitList {
    struct Range {
        size_t first = 0, count = 0; // in `handles`; none for a job that did not fit
    };
    std::vector<HANDLE> handles, mine;
    std::vector<Range> ranges; // one per job
    ULONGLONG wakeAt = 0;      // the earliest time a job asked for; 0 for none
    bool overflow = false;     // a job did not fit
};

// Every job's Waits into `list`; a job whose Waits fails or names more than kMaxJobHandles
// handles leaves the worker.
void Gather(Jobs& jobs, WaitList& list) {
    for (size_t i = 0; i < jobs.size();) {
        try {
            list.mine.clear();
            ULONGLONG at = 0;
            jobs[i]->Waits(list.mine, at);
            if (list.mine.size() > kMaxJobHandles)
                throw NetError("A network job waits on " + std::to_string(list.mine.size()) +
                               " handles, more than " + std::to_string(kMaxJobHandles));
            if (at != 0) list.wakeAt = list.wakeAt == 0 ? at : std::min(list.wakeAt, at);
            WaitList::Range range;
            if (list.handles.size() + list.mine.size() > MAXIMUM_WAIT_OBJECTS) {
                list.overflow = true;
            } else {
                range = {list.handles.size(), list.mine.size()};
                list.handles.insert(list.handles.end(), list.mine.begin(), list.mine.end());
            }
            list.ranges.push_back(range);
            ++i;
        } catch (...) {
            Drop(jobs, i);
        }
    }
}

// After a wait that failed: the jobs whose handles cannot be waited on leave the worker; false
// when there is none.
bool DropUnwaitable(Jobs& jobs, const WaitList& list) {
    bool found = false;
    for (size_t i = jobs.size(); i-- > 0;) { // from the end, so that a drop moves no range
        const WaitList::Range& r = list.ranges[i];
        if (r.count == 0 ||
            ::WaitForMultipleObjects(static_cast<DWORD>(r.count), list.handles.data() + r.first,
                                     FALSE, 0) != WAIT_FAILED)
            continue;
        found = true;
        try {
            throw NetError("A network job waits on a handle that cannot be waited on (error " +
                           std::to_string(::GetLastError()) + ")");
        } catch (...) {
            Drop(jobs, i);
        }
    }
    return found;
}

// Waits until a job's handle is set, its time has come or new jobs arrive.
void WaitForAny(WorkerState& state, Jobs& jobs, WaitList& list) {
    list.handles.assign(1, state.wake.get());
    list.ranges.clear();
    list.wakeAt = 0;
    list.overflow = false;
    Gather(jobs, list);
    DWORD timeout = list.wakeAt == 0 ? INFINITE : MsUntil(list.wakeAt);
    if (list.overflow) timeout = std::min(timeout, kOverflowPollMs);
    if (::WaitForMultipleObjects(static_cast<DWORD>(list.handles.size()), list.handles.data(),
                                 FALSE, timeout) != WAIT_FAILED)
        return;
    const DWORD error = ::GetLastError();
    if (!DropUnwaitable(jobs, list))
        throw NetError("The network worker cannot wait (error " + std::to_string(error) + ")");
}

void WorkerMain() {
    WorkerState& state = State();
    // For every job of this run of the worker. Without it the jobs still run, and each fails as
    // its first socket call does, which its owner hears of.
    std::optional<WinsockSession> winsock;
    try {
        winsock.emplace();
    } catch (...) {
        TraceCaughtException("network worker");
    }
    Jobs jobs;
    WaitList waits;
    // Every round is guarded whole: a failure costs at most the job it came from, never the
    // worker and the other jobs.
    for (;;) {
        try {
            if (!TakeIncoming(state, jobs)) return;
            StepAll(jobs);
            if (!jobs.empty()) WaitForAny(state, jobs, waits);
        } catch (...) {
            TraceCaughtException("network worker");
            // A failure that stays (memory, a handle that cannot be waited on) is tried again
            // at the pace of the overflow's poll, not at once.
            ::Sleep(kOverflowPollMs);
        }
    }
}

// Memory the system writes into until it sets an event.
class KeepJob : public NetJob {
  public:
    KeepJob(HANDLE event, std::shared_ptr<void> owned) : event_(event), owned_(std::move(owned)) {}
    bool Step() override { return ::WaitForSingleObject(event_, 0) != WAIT_OBJECT_0; }
    void Waits(std::vector<HANDLE>& handles, ULONGLONG&) override { handles.push_back(event_); }
    // The system may still write there: never freed.
    void Dropped(const std::string&) override { new std::shared_ptr<void>(std::move(owned_)); }

  private:
    HANDLE event_; // owned by `owned_`
    std::shared_ptr<void> owned_;
};

class TaskJob : public NetJob {
  public:
    explicit TaskJob(std::function<void()> task) : task_(std::move(task)) {}
    bool Step() override {
        auto task = std::move(task_);
        task_ = nullptr;
        if (task) task();
        return false;
    }
    void Waits(std::vector<HANDLE>&, ULONGLONG&) override {}
    void Dropped(const std::string&) override {}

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
