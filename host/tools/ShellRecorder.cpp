// Stands in for programs the add-in hands to the shell (the help viewer, the web browser):
// appends its program name and command line to the file that SHELL_RECORD names, shows a window
// as a viewer would, and notes "closed" when that window is asked to close. It ends by itself
// after a few seconds. Its window does not take the focus from the IDE.
#include <windows.h>

#include <string>

namespace {

constexpr UINT_PTR kLifeTimer = 1;

void Record(const std::string& line) {
    char file[MAX_PATH] = "";
    if (!::GetEnvironmentVariableA("SHELL_RECORD", file, MAX_PATH)) return;
    HANDLE h = ::CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(h);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE:
        Record("closed");
        ::DestroyWindow(hwnd);
        return 0;
    case WM_TIMER:
        ::DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(hwnd, msg, wp, lp);
}

// The command line without the program's own name, line breaks written as \r and \n so that
// each start is one line of the record.
std::string Arguments() {
    const char* p = ::GetCommandLineA();
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) {}
        if (*p) ++p;
    } else {
        while (*p && *p != ' ') ++p;
    }
    if (*p == ' ') ++p;
    std::string out;
    for (; *p; ++p) out += *p == '\r' ? "\\r" : *p == '\n' ? "\\n" : std::string(1, *p);
    return out;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string name = self;
    name = name.substr(name.find_last_of('\\') + 1);
    Record(name + "\t" + Arguments());

    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "ShellRecorder";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    ::RegisterClassA(&wc);
    // Shown without taking the focus, so that a script can go on typing into the IDE.
    std::string title = name + " " + Arguments();
    HWND hwnd = ::CreateWindowA("ShellRecorder", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 480, 120,
                                nullptr, nullptr, instance, nullptr);
    ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    ::SetTimer(hwnd, kLifeTimer, 8000, nullptr);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
    return 0;
}
