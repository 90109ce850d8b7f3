// Shared helpers of the test programs (and the benchmarks): running the IDE in script mode, the
// add-in's settings folder and file, file ages, waiting with a deadline, the thread's COM error
// info and the debugger output. The test images are in TestImages.h.
#pragma once

#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HostRun {
    int exitCode = -1;
    std::string output;                            // standard output as written
    std::vector<std::vector<std::string>> records; // output lines split at tabs
    std::vector<double> times; // when each record came, in ms after the IDE was started
    bool Has(const std::vector<std::string>& record) const;
    // The place of the first record that starts with `head`, from `from` on; -1 when none.
    int Find(const std::vector<std::string>& head, size_t from = 0) const;
};

// Runs build/bin/ide-host.exe with `script` (written to a scratch file) and `args`, with the
// environment variables `env` ("NAME=value") added, in `workDir` (empty: the test's own);
// waits at most `timeoutMs`.
HostRun RunHost(const std::string& script, const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}, DWORD timeoutMs = 60000,
                const std::string& workDir = "");

// The add-in's settings folder under the common application-data folder, with "\" at the end.
std::string SettingsFolder();
// Removes the "Vexamo" folder with everything in it.
void RemoveSettingsFolders();
bool PathExists(const std::string& path);
// Writes `text` as the whole of the add-in's settings file (Brimlore.ini in SettingsFolder(),
// the folders made as needed), in place of any file there.
void WriteSettingsFile(const std::string& text);

// Whether the help viewer of the Windows folder (where the add-in starts it from) is the shell
// recorder of the build, as tools/run-tests.sh puts it there.
bool ViewerIsTheRecorder();

// Polls `condition` every 20 ms until it holds or `timeoutMs` have passed; answers whether it
// held. For conditions that other threads or processes make true.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
// Runs the thread's messages until `condition` holds or `timeoutMs` have passed; answers whether
// it held. For conditions that this thread's windows and timers make true.
bool PumpMessagesUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// brimlore.dll loaded as data, for its resources.
struct AddinResources {
    HMODULE module = ::LoadLibraryExA("brimlore.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    AddinResources() = default;
    ~AddinResources() {
        if (module) ::FreeLibrary(module);
    }
    AddinResources(const AddinResources&) = delete;
    AddinResources& operator=(const AddinResources&) = delete;
};

// Today's local date as mm/dd/yyyy, the form the quote window stores the day it last showed in.
std::string TodayMonthDayYear();

// The system time now, and a file's last-write time (0 when it cannot be read), in FILETIME ticks
// (100 ns).
uint64_t NowFileTicks();
uint64_t LastWriteTicks(const std::string& path);
// Sets the file's last-write time `ageTicks` before now; false when the file cannot be opened.
bool SetLastWriteAge(const std::string& path, uint64_t ageTicks);

// The bytes of a file; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// True when this process cannot reach beyond loopback (a network namespace with only "lo"):
// only then may a test ask the resolver about names that are not numeric addresses.
bool OnlyLoopback();

// The description of the thread's COM error info (and clears it); "" when there is none.
std::string TakeErrorDescription();

// Collects what the process writes to the debugger output (OutputDebugStringA) while it lives.
class DebugOutput {
  public:
    DebugOutput();
    ~DebugOutput();
    DebugOutput(const DebugOutput&) = delete;
    DebugOutput& operator=(const DebugOutput&) = delete;
    // The texts written so far, in order.
    std::vector<std::string> Texts() const;
};
