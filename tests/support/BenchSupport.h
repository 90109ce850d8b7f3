// Timing helpers of the benchmark programs, and one start of the add-in.
#pragma once

#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Helpers.h"
#include "host/IdeServices.h"
#include "subsystems/icons/IconFile.h"
#include "tests/support/TestSupport.h"

// Moves the add-in's "Vexamo" folder aside for as long as it lives and puts it back afterwards.
class SettingsAside {
  public:
    SettingsAside() {
        std::string folder = SettingsFolder(); // ends in "Vexamo\\Brimlore\\"
        vexamo_ = folder.substr(0, folder.rfind('\\', folder.size() - 2));
        saved_ = vexamo_ + ".bench-saved";
        moved_ = ::MoveFileA(vexamo_.c_str(), saved_.c_str());
    }
    ~SettingsAside() {
        RemoveSettingsFolders();
        if (moved_) ::MoveFileA(saved_.c_str(), vexamo_.c_str());
    }

  private:
    std::string vexamo_, saved_;
    bool moved_ = false;
};

// Milliseconds from the performance counter.
// The command line that runs the stand-in of the working folder with `args` on `script`.
inline std::string IdeCommandLine(const std::string& args, const std::string& script) {
    char here[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, here);
    // Appended piece by piece: a literal inserted before a temporary reads to GCC 12 as an
    // overlapping copy (a false -Wrestrict warning).
    std::string cmd(1, '"');
    cmd += here;
    cmd += "\\ide-host.exe\" ";
    cmd += args;
    cmd += " --script \"";
    cmd += script;
    cmd += "\"";
    return cmd;
}

// Starts the command line `cmd` with its output and errors going nowhere and the benchmark's
// input; the caller closes the handles in `pi`. False when it could not be started.
inline bool StartQuietly(std::string cmd, PROCESS_INFORMATION& pi) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = nul;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    pi = {};
    const bool started = ::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &si, &pi);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul); // the process has its own
    return started;
}

inline double NowMs() {
    return brimlore::CounterMs();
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
