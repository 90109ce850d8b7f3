// What a process uses, read from the Windows side: its committed private memory and the CPU
// time of all its threads.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <thread>

// The process's private committed bytes (PagefileUsage; Wine reports the resident private
// memory there).
inline size_t PrivateCommittedBytes(HANDLE process = ::GetCurrentProcess()) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return ::K32GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PagefileUsage
                                                                          : 0;
}

// The most memory the process has had in its working set so far, in MiB.
inline double PeakWorkingSetMiB(HANDLE process = ::GetCurrentProcess()) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return ::K32GetProcessMemoryInfo(process, &counters, sizeof counters)
               ? counters.PeakWorkingSetSize / 1048576.0
               : 0;
}

// Kernel and user time of the process so far, in milliseconds.
inline double ProcessCpuMs(HANDLE process = ::GetCurrentProcess()) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto ms = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Samples a process's memory every 10 ms on a thread of its own while it lives, for the peak
// growth over what it had when the meter started.
class MemoryMeter {
  public:
    explicit MemoryMeter(HANDLE process = ::GetCurrentProcess())
        : process_(process), start_(PrivateCommittedBytes(process)), peak_(start_) {
        sampler_ = std::thread([this] {
            while (!stop_) {
                size_t now = PrivateCommittedBytes(process_);
                if (now > peak_) peak_ = now;
                ::Sleep(10);
            }
        });
    }
    ~MemoryMeter() {
        stop_ = true;
        sampler_.join();
    }
    MemoryMeter(const MemoryMeter&) = delete;
    MemoryMeter& operator=(const MemoryMeter&) = delete;

    size_t Start() const { return start_; }
    size_t Peak() const { return peak_; }
    // The peak over the start, in MiB.
    double PeakGrowthMb() const {
        return (static_cast<double>(peak_) - static_cast<double>(start_)) / 1048576.0;
    }

  private:
    HANDLE process_;
    const size_t start_;
    std::atomic<size_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};
