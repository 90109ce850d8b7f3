/*
 * Gives the test programs their contact with the system: a child IDE run, the settings folder,
 * files and their times, deadlines, COM error info and debugger text. RunHost passes a script
 * through a scratch file, drains the child's output from a pipe while watching the deadline, and
 * then cuts it into tab-separated records with arrival times. The settings helpers all build their
 * paths on CommonAppData. Debugger text goes from an exception handler into one store for the
 * whole process, which DebugOutput clears, fills while it lives and copies out under a lock.
 */
#include "tests/support/TestSupport.h"

#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <oleauto.h>
#include <shlobj.h>
#include <sstream>

bool HostRun::Has(const std::vector<std::string>& record) const {
    for (auto& r : records)
        if (r == record) return true;
    return false;
}

int HostRun::Find(const std::vector<std::string>& head, size_t from) const {
    // The size test comes first because std::equal reads as many fields as head has. A head of one
    // field matches any record that begins with it, whatever follows.
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].size() >= head.size() &&
            std::equal(head.begin(), head.end(), records[i].begin()))
            return static_cast<int>(i);
    return -1;
}

namespace {

std::string Quote(const std::string& arg) {
    return "\"" + arg + "\"";
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // At the last field tab is npos, and substr clips the huge count to the end of the line.
        // Empty fields are kept: an empty line gives one, and two tabs in a row give one between
        // them.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string CommonAppData() {
    char path[MAX_PATH] = "";
    ::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path);
    std::string p = path;
    // Callers append folder names directly, so the path must end in exactly one backslash.
    if (!p.empty() && p.back() != '\\') p += '\\';
    return p;
}

void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            // Following these two entries would recurse into the same folder without end or climb
            // into its parent.
            if (name == "." || name == "..") continue;
            std::string full = dir + "\\" + name;
            // Files lose a read-only attribute first, since DeleteFile refuses such files. The
            // folder itself goes last, because RemoveDirectory takes only an empty one.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else {
                ::SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(full.c_str());
            }
        } while (::FindNextFileA(h, &fd));
        ::FindClose(h);
    }
    ::RemoveDirectoryA(dir.c_str());
}

} // namespace

HostRun RunHost(const std::string& script, const std::vector<std::string>& args,
                const std::vector<std::string>& env, DWORD timeoutMs, const std::string& workDir) {
    char temp[MAX_PATH], file[MAX_PATH];
    // Passing 0 makes the call create the file as well, which reserves the name. A failure returns
    // an empty run with exitCode -1.
    if (!::GetTempPathA(MAX_PATH, temp) || !::GetTempFileNameA(temp, "scr", 0, file)) return {};
    ScopeGuard removeScript([&] { ::DeleteFileA(file); });
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the child starts.
    std::ofstream(file, std::ios::binary) << script;

    char here[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, here);
    // The full path is built from the test's own current directory, so workDir has no influence on
    // which program is started.
    std::string cmd = Quote(std::string(here) + "\\ide-host.exe");
    // Appended piece by piece: " " + Quote(a) would be a literal inserted before a temporary,
    // which GCC 12 reads as an overlapping copy (a false -Wrestrict warning).
    for (auto& a : args)
        (cmd += ' ') += Quote(a);
    (cmd += " --script ") += Quote(file);

    // The child's environment: ours plus `env`.
    std::string block;
    char* own = ::GetEnvironmentStringsA();
    // An environment block is a row of zero-ended "NAME=value" strings with one more zero as its
    // end, so p jumps over each string and its zero.
    for (char* p = own; *p; p += strlen(p) + 1)
        block += p, block += '\0';
    ::FreeEnvironmentStringsA(own);
    for (auto& e : env)
        block += e, block += '\0';
    block += '\0';

    HostRun run;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, &sa, 0)) return run;
    UniqueKernelHandle readEnd(readRaw), writeEnd(writeRaw);
    // Both pipe ends were created inheritable; only the write end may reach the child, so the read
    // end is taken out here.
    if (!::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) return run;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.get();
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // Handles must be inherited for the child to get the pipe as its standard output. Flags of 0
    // mean that the environment block is read as ANSI text, as built above.
    const bool started =
        ::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, block.data(),
                         workDir.empty() ? nullptr : workDir.c_str(), &si, &pi);
    writeEnd.reset(); // the child has its own; the pipe ends when the child's copy goes
    if (!started) return run;
    UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    const double begun = brimlore::CounterMs();
    char buf[4096];
    for (;;) {
        DWORD avail = 0;
        // Peeking never blocks, whereas ReadFile on an empty pipe would hold the loop past the
        // deadline. The peek fails once the pipe is drained and its last write end is closed,
        // which is the normal way out.
        if (!::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &avail, nullptr)) break;
        if (avail) {
            DWORD got = 0;
            if (!::ReadFile(readEnd.get(), buf, sizeof buf, &got, nullptr) || !got) break;
            run.output.append(buf, got);
            const double at = brimlore::CounterMs() - begun;
            // Every line end in the chunk gets the chunk's arrival time: "a\nb\nc" adds two times,
            // and "c" gets its own when its line end arrives.
            run.times.insert(run.times.end(), std::count(buf, buf + got, '\n'), at);
        } else if (::GetTickCount64() >= deadline) {
            ::TerminateProcess(process.get(), 99);
            break;
        } else {
            ::Sleep(5);
        }
    }
    DWORD code = 0;
    // The pipe can close before the process has ended, so its end is awaited, for up to 5 seconds.
    // exitCode stays -1 if that fails, and is 99 when the timeout above ended the child.
    if (::WaitForSingleObject(process.get(), 5000) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process.get(), &code))
        run.exitCode = static_cast<int>(code);

    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.records.push_back(SplitTabs(line));
    }
    // A last line without a line end makes a record but no time: "a\nb" gives two records and one
    // time. It gets the last time known, or 0, so that both lists can be indexed alike.
    run.times.resize(run.records.size(), run.times.empty() ? 0 : run.times.back());
    return run;
}

std::string SettingsFolder() {
    return CommonAppData() + "Vexamo\\Brimlore\\";
}

void RemoveSettingsFolders() {
    RemoveTree(CommonAppData() + "Vexamo");
}

void WriteSettingsFile(const std::string& text) {
    ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
    // Binary mode writes the text byte for byte; text mode would turn each "\r\n" into "\r\r\n".
    std::ofstream(SettingsFolder() + "Brimlore.ini", std::ios::binary | std::ios::trunc) << text;
}

bool PathExists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string TakeErrorDescription() {
    IErrorInfo* info = nullptr;
    if (::GetErrorInfo(0, &info) != S_OK || !info) return "";
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    std::string out;
    // Each UTF-16 unit is cut to its low byte, so only ASCII descriptions come out faithfully. A
    // null description gives "".
    for (const wchar_t* p = text; p && *p; ++p)
        out += static_cast<char>(*p);
    ::SysFreeString(text);
    return out;
}

bool ViewerIsTheRecorder() {
    char windows[MAX_PATH], here[MAX_PATH];
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    ::GetCurrentDirectoryA(MAX_PATH, here);
    std::string recorder = ReadWholeFile(std::string(here) + "\\shell-recorder.exe");
    // Without the empty test, two files that cannot be read would compare as equal.
    return !recorder.empty() && ReadWholeFile(std::string(windows) + "\\winhlp32.exe") == recorder;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still checks once and a condition that
        // comes true during the last sleep still counts.
        if (condition()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(20);
    }
}

bool PumpMessagesUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        // The queue is emptied before the condition is tested, so the test sees the effect of
        // every message handled so far.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        if (condition()) return true;
        const ULONGLONG now = ::GetTickCount64();
        // The clock is read once for this test and for the wait after it, so the unsigned
        // difference cannot wrap. With 7 ms left the wait is 7 ms, not 20; a new message ends it
        // sooner.
        if (now >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                    static_cast<DWORD>(std::min<ULONGLONG>(20, deadline - now)),
                                    QS_ALLINPUT);
    }
}

std::string TodayMonthDayYear() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", now.wMonth, now.wDay, now.wYear);
    return text;
}

uint64_t NowFileTicks() {
    return brimlore::FileTimeNow();
}

uint64_t LastWriteTicks(const std::string& path) {
    return brimlore::LastWriteFileTime(path).value_or(0);
}

bool SetLastWriteAge(const std::string& path, uint64_t ageTicks) {
    // One hour is 36,000,000,000 ticks. The age must not exceed the present tick count, or the
    // unsigned subtraction wraps.
    const uint64_t when = NowFileTicks() - ageTicks;
    const FILETIME t{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    UniqueFile file(::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    // The null pointers leave the creation and last-access times as they are.
    return file && ::SetFileTime(file.get(), nullptr, nullptr, &t);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A UDP "connect" only looks for a route; it sends nothing.
bool OnlyLoopback() {
    WSADATA data;
    // A failure here answers false, as does a socket that cannot be made: a test is told it is cut
    // off only when the connect itself has failed.
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    bool unreachable = false;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9);
        a.sin_addr.s_addr = htonl(0xC0000201); // 192.0.2.1, a documentation address
        unreachable = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        ::closesocket(s);
    }
    ::WSACleanup();
    return unreachable;
}

namespace {

// The texts the handler collected, under the lock that the handler (on whichever thread wrote
// them) and the test share. Made on first use and never destroyed: a handler may still run while
// statics go away.
struct DebugTexts {
    DebugTexts() { ::InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::vector<std::string> texts;
};
DebugTexts& Collected() {
    static DebugTexts* texts = new DebugTexts;
    return *texts;
}
// There is one handle for the process, so only one DebugOutput may live at a time; a second would
// overwrite the handle the first needs for its removal.
void* debugHandler = nullptr;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C (length, text) for a debugger to see; the
// system's own handler swallows it afterwards.
LONG CALLBACK CollectDebugText(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // A vectored handler sees every exception of the process, so the code and the parameter count
    // are checked before the text pointer is used.
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        DebugTexts& collected = Collected();
        ::EnterCriticalSection(&collected.lock);
        collected.texts.emplace_back(
            reinterpret_cast<const char*>(record->ExceptionInformation[1]));
        ::LeaveCriticalSection(&collected.lock);
    }
    // The exception is passed on in every case, so collecting the text changes nothing for the
    // handlers that follow.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

DebugOutput::DebugOutput() {
    // This first use creates the store and its lock before the handler is registered, so the
    // handler does not have to create them while an exception is being dispatched.
    DebugTexts& collected = Collected();
    ::EnterCriticalSection(&collected.lock);
    collected.texts.clear();
    ::LeaveCriticalSection(&collected.lock);
    // The 1 puts the handler at the front of the chain, ahead of those already registered.
    debugHandler = ::AddVectoredExceptionHandler(1, CollectDebugText);
}

DebugOutput::~DebugOutput() {
    ::RemoveVectoredExceptionHandler(debugHandler);
}

std::vector<std::string> DebugOutput::Texts() const {
    DebugTexts& collected = Collected();
    ::EnterCriticalSection(&collected.lock);
    // Copied under the lock, so the caller can go through the result while other threads go on
    // writing.
    std::vector<std::string> texts = collected.texts;
    ::LeaveCriticalSection(&collected.lock);
    return texts;
}
