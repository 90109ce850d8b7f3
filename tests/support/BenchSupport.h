// Timing helpers of the benchmark programs, and one start of the add-in.
#pragma once

#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// Milliseconds from the performance counter.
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

// Runs the command line `cmd` with its errors going nowhere and answers what it wrote to its
// output; "" when it could not be started, failed or outlasted `timeoutMs`.
inline std::string OutputOf(std::string cmd, DWORD timeoutMs = 60000) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &sa, 0)) return "";
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = nul;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const bool started = ::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &si, &pi);
    ::CloseHandle(write);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    std::string out;
    if (started) {
        // The output is small: it waits in the pipe until the child has ended.
        DWORD exitCode = 1;
        if (::WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            ::TerminateProcess(pi.hProcess, 99);
        } else if (::GetExitCodeProcess(pi.hProcess, &exitCode) && exitCode == 0) {
            char buffer[512];
            DWORD got = 0;
            while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
                out.append(buffer, got);
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(read);
    return out;
}

// One start of the add-in from loading the library to the registered expert, in milliseconds:
// in a process of its own that has loaded only what the IDE stand-in loads before its add-in
// (start-timer.exe), as every start of the IDE is a process of its own; -1 when it failed.
inline double WholeStart() {
    char here[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, here);
    const std::string out = OutputOf(std::string("\"") + here + "\\start-timer.exe\"");
    return out.empty() ? -1 : std::atof(out.c_str());
}
