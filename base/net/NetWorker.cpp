#include "NetWorker.h"
#include "Winsock.h"
#include "base/Diagnostics.h"
#include "base/ModuleThread.h"

#include <algorithm>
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

// Waits until a job's handle is set, its time has come or new jobs arrive. A job whose Waits
// fails, names more than kMaxJobHandles handles or a handle that cannot be waited on leaves the
// worker.
void WaitForAny(WorkerState& state, Jobs& jobs, std::vector<HANDLE>& handles,
                std::vector<HANDLE>& mine) {
    struct Range {
        size_t first = 0, count = 0; // the job's handles in `handles`; none when overflowing
    };
    std::vector<Range> ranges; // one per job
    ranges.reserve(jobs.size());
    handles.assign(1, state.wake.get());
    ULONGLONG wakeAt = 0;
    bool overflow = false;
    for (size_t i = 0; i < jobs.size();) {
        try {
            mine.clear();
            ULONGLONG at = 0;
            jobs[i]->Waits(mine, at);
            if (mine.size() > kMaxJobHandles)
                throw NetError("A network job waits on " + std::to_string(mine.size()) +
                               " handles, more than " + std::to_string(kMaxJobHandles));
            if (at != 0) wakeAt = wakeAt == 0 ? at : std::min(wakeAt, at);
            Range range;
            if (handles.size() + mine.size() > MAXIMUM_WAIT_OBJECTS) {
                overflow = true;
            } else {
                range = {handles.size(), mine.size()};
                handles.insert(handles.end(), mine.begin(), mine.end());
            }
            ranges.push_back(range);
            ++i;
        } catch (...) {
            Drop(jobs, i);
        }
    }
    DWORD timeout = wakeAt == 0 ? INFINITE : MsUntil(wakeAt);
    if (overflow) timeout = std::min(timeout, kOverflowPollMs);
    if (::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                 timeout) != WAIT_FAILED)
        return;
    const DWORD error = ::GetLastError();
    bool found = false;
    for (size_t i = jobs.size(); i-- > 0;) { // from the end, so that a drop moves no range
        const Range& r = ranges[i];
        if (r.count == 0 ||
            ::WaitForMultipleObjects(static_cast<DWORD>(r.count), handles.data() + r.first, FALSE,
                                     0) != WAIT_FAILED)
            continue;
        found = true;
        try {
            throw NetError("A network job waits on a handle that cannot be waited on (error " +
                           std::to_string(::GetLastError()) + ")");
        } catch (...) {
            Drop(jobs, i);
        }
    }
    if (!found)
        throw NetError("The network worker cannot wait (error " + std::to_string(error) + ")");
}

void WorkerMain() {
    WorkerState& state = State();
    WinsockSession winsock; // for every job of this run of the worker
    Jobs jobs;
    std::vector<HANDLE> handles, mine;
    // Every round is guarded whole: a failure costs at most the job it came from, never the
    // worker and the other jobs.
    for (;;) {
        try {
            if (!TakeIncoming(state, jobs)) return;
            StepAll(jobs);
            if (!jobs.empty()) WaitForAny(state, jobs, handles, mine);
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
        if (!StartModuleThread(WorkerMain, kWorkerStackBytes, threadId))
            throw NetError("No thread for the network");
        state.running = true;
    }
    state.incoming.push_back(std::move(job));
    ::SetEvent(state.wake.get());
}

void KeepUntilSet(HANDLE event, std::shared_ptr<void> owned) {
    try {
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
