/*
 * Starts the script host as a child process, turns its piped output into tab-split records with
 * arrival times, and prepares or inspects the files, icons and system state that tests depend on.
 * RunHost gathers the whole output first and splits it afterwards, so HostRun's searches work on
 * finished records. The settings helpers all build on the one common data path. DebugOutput keeps
 * its texts and handler in file-level variables shared by the process, so one instance may live at
 * a time.
 */
#include "TestSupport.h"

#include <winsock2.h>

#include <algorithm>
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

// Compares only the first head.size() fields, so {"a"} finds {"a", "1"}, whereas Has needs every
// field equal. The size test comes first because std::equal would otherwise read past a shorter
// record. An empty head matches the record at `from`, if there is one.
int HostRun::Find(const std::vector<std::string>& head, size_t from) const {
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].size() >= head.size() &&
            std::equal(head.begin(), head.end(), records[i].begin()))
            return static_cast<int>(i);
    return -1;
}

namespace {

// Adds no escapes, so `arg` must not contain a quote or end in a backslash.
std::string Quote(const std::string& arg) {
    return "\"" + arg + "\"";
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // With no tab left, tab - start is a huge count that substr cuts to the rest of the line.
        // Empty fields are kept: "a\t\tb" gives "a", "", "b", and an empty line gives one empty
        // field.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string CommonAppData() {
    char path[MAX_PATH] = "";
    ::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path);
    std::string p = path;
    if (!p.empty() && p.back() != '\\') p += '\\';
    return p;
}

// Works depth first, because RemoveDirectoryA removes only empty folders. Attributes are reset
// before each delete since DeleteFileA refuses read-only files.
void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            // Following these two entries would recurse without end; `continue` still runs
            // FindNextFileA in the loop condition.
            if (name == "." || name == "..") continue;
            std::string full = dir + "\\" + name;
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
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "scr", 0, file);
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the host starts.
    std::ofstream(file, std::ios::binary) << script;

    char here[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, here);
    // The host is looked up in the current directory, whatever `workDir` is.
    std::string cmd = Quote(std::string(here) + "\\ide-host.exe");
    // Appended piece by piece: " " + Quote(a) would be a literal inserted before a temporary,
    // which GCC 12 reads as an overlapping copy (a false -Wrestrict warning).
    for (auto& a : args)
        (cmd += ' ') += Quote(a);
    (cmd += " --script ") += Quote(file);

    // The child's environment: ours plus `env`.
    std::string block;
    char* own = ::GetEnvironmentStringsA();
    // The block is a run of NUL-ended strings closed by an empty one, which stops the loop. The
    // copy leaves that end out so `env` can follow, and it is added again last.
    for (char* p = own; *p; p += strlen(p) + 1)
        block += p, block += '\0';
    ::FreeEnvironmentStringsA(own);
    for (auto& e : env)
        block += e, block += '\0';
    block += '\0';

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // `sa` makes both ends inheritable; the read end is then excluded, so the child gets only the
    // write end.
    HANDLE readEnd, writeEnd;
    ::CreatePipe(&readEnd, &writeEnd, &sa, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    HostRun run;
    if (!::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, block.data(),
                          workDir.empty() ? nullptr : workDir.c_str(), &si, &pi)) {
        ::CloseHandle(readEnd);
        ::CloseHandle(writeEnd);
        // A host that did not start is reported as exit code -1 with no output or records.
        return run;
    }
    ::CloseHandle(writeEnd);
    DWORD start = ::GetTickCount();
    LARGE_INTEGER frequency, begun, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&begun);
    char buf[4096];
    for (;;) {
        DWORD avail = 0;
        // Peeking keeps ReadFile from blocking, which would hold up the timeout test. It fails
        // once the pipe is drained and no write handle is left, which is why this process closed
        // its own copy above.
        if (!::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr)) break;
        if (avail) {
            DWORD got = 0;
            if (!::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) || !got) break;
            run.output.append(buf, got);
            ::QueryPerformanceCounter(&now);
            double at = (now.QuadPart - begun.QuadPart) * 1000.0 / frequency.QuadPart;
            // Each newline in the chunk gets the chunk's time, so lines read together share one
            // value. For example, 5,000,000 ticks at 10,000,000 per second give 500 ms.
            run.times.insert(run.times.end(), std::count(buf, buf + got, '\n'), at);
        } else if (::GetTickCount() - start > timeoutMs) {
            ::TerminateProcess(pi.hProcess, 99);
            break;
        } else {
            ::Sleep(5);
        }
    }
    ::WaitForSingleObject(pi.hProcess, 5000);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(readEnd);
    ::DeleteFileA(file);

    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.records.push_back(SplitTabs(line));
    }
    // A last line without a newline was not counted above; it takes the last known time, keeping
    // `times` and `records` the same length.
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
    std::ofstream(SettingsFolder() + "Brimlore.ini", std::ios::binary | std::ios::trunc) << text;
}

// Written out field by field, apart from the add-in's own ICO code.
std::string SolidIcon(uint32_t rgb) {
    std::ostringstream out;
    auto word = [&](unsigned v) { out.put(char(v & 0xFF)).put(char(v >> 8 & 0xFF)); };
    auto dword = [&](unsigned v) { word(v & 0xFFFF), word(v >> 16); };
    // 1024 bytes of pixels, then a 1-bit mask whose 16-bit rows are padded to 4 bytes, 64 in all.
    const unsigned pixels = 16 * 16 * 4, mask = 16 * 4;
    word(0), word(1), word(1);                            // directory
    out.put(16).put(16).put(0).put(0), word(1), word(32); // entry
    // The image takes 40 + 1024 + 64 = 1128 bytes and starts at 22, after the 6-byte directory and
    // the 16-byte entry.
    dword(40 + pixels + mask), dword(22);
    // The height is 32 because an icon's bitmap header counts colour rows and mask rows together.
    dword(40), dword(16), dword(32), word(1), word(32), dword(0), dword(pixels + mask);
    dword(0), dword(0), dword(0), dword(0);
    for (int i = 0; i < 256; ++i) // blue, green, red, alpha
        out.put(char(rgb & 0xFF))
            .put(char(rgb >> 8 & 0xFF))
            .put(char(rgb >> 16 & 0xFF))
            .put(char(0xFF));
    out << std::string(mask, '\0');
    return out.str();
}

bool PathExists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string TakeErrorDescription() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the object and clears the thread's slot, so a second call returns
    // "".
    if (::GetErrorInfo(0, &info) != S_OK || !info) return "";
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    std::string out;
    // Keeps the low byte of each character, which suits ASCII text; a null description gives "".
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
    // The empty test keeps two unreadable files from counting as equal.
    return !recorder.empty() && ReadWholeFile(std::string(windows) + "\\winhlp32.exe") == recorder;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        // The condition is tested first, so it runs at least once even with a timeout of 0. The
        // unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(20);
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A UDP "connect" only looks for a route; it sends nothing.
bool OnlyLoopback() {
    WSADATA data;
    // Failures of Winsock itself answer false, so isolation is reported only when the connect was
    // tried and refused.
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

CRITICAL_SECTION* DebugTextsLock() {
    static CRITICAL_SECTION lock = [] {
        CRITICAL_SECTION cs;
        ::InitializeCriticalSection(&cs);
        return cs;
    }();
    return &lock;
}
std::vector<std::string> debugTexts;
void* debugHandler = nullptr;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C (length, text) for a debugger to see; the
// system's own handler swallows it afterwards.
LONG CALLBACK CollectDebugText(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        ::EnterCriticalSection(DebugTextsLock());
        // Copies the text, since the pointer belongs to the caller of OutputDebugStringA. The
        // handler runs on whichever thread raised the exception, hence the lock.
        debugTexts.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
        ::LeaveCriticalSection(DebugTextsLock());
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

DebugOutput::DebugOutput() {
    debugTexts.clear();
    // The 1 puts this handler ahead of those already registered.
    debugHandler = ::AddVectoredExceptionHandler(1, CollectDebugText);
}

DebugOutput::~DebugOutput() {
    ::RemoveVectoredExceptionHandler(debugHandler);
}

std::vector<std::string> DebugOutput::Texts() const {
    ::EnterCriticalSection(DebugTextsLock());
    // Copied under the lock, so the caller can read the result while other threads go on writing.
    std::vector<std::string> texts = debugTexts;
    ::LeaveCriticalSection(DebugTextsLock());
    return texts;
}
