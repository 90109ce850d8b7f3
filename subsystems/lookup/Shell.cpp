#include "Shell.h"

#include <shellapi.h>
#include <vector>

namespace brimlore {

namespace {

struct ProcessWindows {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectProcessWindow(HWND hwnd, LPARAM lp) {
    auto found = reinterpret_cast<ProcessWindows*>(lp);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid == found->processId && ::IsWindowVisible(hwnd) && !::GetWindow(hwnd, GW_OWNER))
        found->windows.push_back(hwnd);
    return TRUE;
}

// The running process's visible unowned top-level windows.
std::vector<HWND> WindowsOf(HANDLE process) {
    DWORD code = 0;
    if (!process || !::GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) return {};
    ProcessWindows found{::GetProcessId(process), {}};
    ::EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

} // namespace

void ShellOpen(const std::string& file, const std::string& parameters, int show) {
    ::ShellExecuteA(nullptr, "open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                    nullptr, show);
}

void HelpViewer::Start(const std::string& parameters) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = "winhlp32";
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    process_.reset(::ShellExecuteExA(&info) ? info.hProcess : nullptr);
}

HWND HelpViewer::ViewerHandle() const {
    std::vector<HWND> windows = WindowsOf(process_.get());
    return windows.empty() ? nullptr : windows.front();
}

void HelpViewer::Close() {
    // A viewer started a moment ago may not have its window yet; the waits are bounded, so that
    // a hung viewer cannot freeze the IDE.
    if (process_) ::WaitForInputIdle(process_.get(), 2000);
    for (HWND hwnd : WindowsOf(process_.get()))
        ::SendMessageTimeoutA(hwnd, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, nullptr);
    process_.reset();
}

} // namespace brimlore
