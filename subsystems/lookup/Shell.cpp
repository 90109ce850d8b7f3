#include "Shell.h"

#include "subsystems/settings/Folders.h"

#include <algorithm>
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
    ::ShellExecuteA(nullptr, "open", file.c_str(),
                    parameters.empty() ? nullptr : parameters.c_str(), nullptr, show);
}

void HelpViewer::Start(const std::string& parameters) {
    std::string program = ViewerProgram();
    if (program.empty()) return;
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    process_.reset(::ShellExecuteExA(&info) ? info.hProcess : nullptr);
}

void HelpViewer::Close() {
    // A viewer started a moment ago may not have its window yet. The whole close is bounded, so
    // that a hung viewer cannot freeze the IDE: windows still waiting when the time is up are
    // only posted their WM_CLOSE.
    const ULONGLONG deadline = ::GetTickCount64() + kCloseBound;
    auto remaining = [deadline] {
        ULONGLONG now = ::GetTickCount64();
        return now < deadline ? static_cast<UINT>(deadline - now) : 0u;
    };
    if (process_) ::WaitForInputIdle(process_.get(), std::min(2000u, remaining()));
    for (HWND hwnd : WindowsOf(process_.get())) {
        UINT left = remaining();
        if (left == 0 || !::SendMessageTimeoutA(hwnd, WM_CLOSE, 0, 0,
                                                SMTO_NORMAL | SMTO_ABORTIFHUNG, left, nullptr))
            ::PostMessageA(hwnd, WM_CLOSE, 0, 0);
    }
    process_.reset();
}

} // namespace brimlore
