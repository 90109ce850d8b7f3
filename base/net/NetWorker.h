// The one network worker: a thread that drives every network job of the add-in (the favicon
// downloads, the quote probe) side by side, each a state machine that never blocks on the
// network, waking on the jobs' handles (socket events, lookups, cancels) and their deadlines.
// It starts with the first job and ends once it has none left; a failure of a job ends that
// job alone.
#pragma once

#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brimlore {

class NetJob {
  public:
    virtual ~NetJob() = default;
    // On the worker, at the job's start and after every wake of the worker (the job's own or
    // another's): advances as far as it can without waiting on the network. Answers false once
    // the job is over; the worker then drops it. What it throws ends it (Dropped).
    virtual bool Step() = 0;
    // On the worker, after each step: the handles whose setting wakes the job (at most
    // kMaxJobHandles) and the time (a GetTickCount64 value, 0 for none) by which it wants its
    // next step in any case.
    virtual void Waits(std::vector<HANDLE>& handles, ULONGLONG& wakeAt) = 0;
    // On the worker, once, when the job leaves it for a failure of its own: its Step or Waits
    // threw, Waits named more than kMaxJobHandles handles or one that cannot be waited on (the
    // failure is traced; `why` says which). The job's last word (its owner hears of the end, as
    // after any other end); nothing of the job runs after it.
    virtual void Dropped(const std::string& why) = 0;
};

// So that a round's wait holds every job's handles (at most MAXIMUM_WAIT_OBJECTS, the worker's
// own included) for 21 jobs at once; past that, the jobs that do not fit are stepped every
// 20 ms.
inline constexpr size_t kMaxJobHandles = 3;

// Hands `job` to the worker, starting it (StartModuleThread) when none runs. Fails with a
// NetError when no thread can be started; then the job never runs.
void RunOnNetWorker(std::shared_ptr<NetJob> job);

// Runs `task` once on the worker, between the steps of the other jobs (so it should be short:
// a file's change, bounded by its retries). Fails with a NetError as RunOnNetWorker does.
void RunTaskOnNetWorker(std::function<void()> task);

// Keeps `owned` alive until `event` is set, on the worker: for memory that the system writes
// into until it sets the event (a name lookup that its owner gave up), however long that takes.
void KeepUntilSet(HANDLE event, std::shared_ptr<void> owned);

// The worker's thread id while it runs, 0 when none runs (the tests count its threads by it).
DWORD NetWorkerThreadId();

} // namespace brimlore
