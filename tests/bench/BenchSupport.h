// Timing helpers of the benchmark programs, and one start of the add-in.
#pragma once

#include <windows.h>
#include <algorithm>
#include <vector>

#include "host/IdeServices.h"

// Milliseconds from the performance counter.
inline double NowMs() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart / 1000.0;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return t.QuadPart / ticksPerMs;
}

inline double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// The median time of `runs` calls of `work`, in milliseconds.
template <typename Work> double MedianMs(int runs, Work&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = NowMs();
        work();
        times.push_back(NowMs() - start);
    }
    return Median(times);
}

// One start of the add-in in a fresh IDE, from loading the library to the registered expert, in
// milliseconds; the add-in is unloaded again afterwards.
inline double WholeStart() {
    auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
    BorlandIDEServices = services.get();
    double begin = NowMs();
    HMODULE library = ::LoadLibraryA("brimlore.dll");
    auto init = reinterpret_cast<TWizardInitProc>(
        reinterpret_cast<void*>(::GetProcAddress(library, kWizardEntryPoint)));
    TWizardTerminateProc terminate = nullptr;
    if (init) init(services.get(), nullptr, &terminate);
    double took = NowMs() - begin;
    if (terminate) terminate();
    services->Shutdown();
    BorlandIDEServices = nullptr;
    ::FreeLibrary(library);
    return took;
}
