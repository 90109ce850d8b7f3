// Shared helpers of the test programs (and the benchmarks): running the IDE in script mode, the
// add-in's settings folder and file, test icons, the thread's COM error info.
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

// A 16 x 16 icon file of one colour (0x00RRGGBB), fully opaque.
std::string SolidIcon(uint32_t rgb);

// Whether the help viewer of the Windows folder (where the add-in starts it from) is the shell
// recorder of the build, as tools/run-tests.sh puts it there.
bool ViewerIsTheRecorder();

// Polls `condition` every 20 ms until it holds or `timeoutMs` have passed; answers whether it
// held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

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
