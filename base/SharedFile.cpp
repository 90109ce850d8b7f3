#include "SharedFile.h"
#include "Helpers.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>
#include <winioctl.h>

namespace brimlore {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a file that another program holds is tried again, in all, and how often.
constexpr DWORD kHeldRetryMs = 250, kHeldRetryStepMs = 10;
// A copy older than this is no running writer's any more.
constexpr uint64_t kLeftoverAge = 60ULL * 10000000ULL; // one minute in FILETIME ticks

bool HeldElsewhere(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED; // a rename over a file held without delete sharing
}

// Runs `attempt` until it succeeds, fails for another reason than a file held elsewhere, or
// kHeldRetryMs have passed; answers whether it succeeded, the last error as the last attempt
// left it.
template <typename Attempt> bool RetriedWhileHeld(Attempt&& attempt) {
    const ULONGLONG deadline = ::GetTickCount64() + kHeldRetryMs;
    for (;;) {
        if (attempt()) return true;
        const DWORD error = ::GetLastError();
        if (!HeldElsewhere(error) || ::GetTickCount64() >= deadline) return false;
        ::Sleep(kHeldRetryStepMs);
        ::SetLastError(error);
    }
}

// Writes all of `bytes` at the start of the open file and ends it there; false for a write cut
// short.
bool WriteWhole(HANDLE file, const std::string& bytes) {
    DWORD n = 0;
    return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
           (bytes.empty() ||
            (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
             n == bytes.size())) &&
           ::SetEndOfFile(file);
}

// Whether the open file holds exactly `bytes`, as read back from its start.
bool HoldsExactly(HANDLE file, const std::string& bytes) {
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) return false;
    std::optional<std::string> back = ReadOpenFile(file, static_cast<long long>(bytes.size()));
    return back && *back == bytes;
}

// The copy beside the file: written, flushed, read back whole. False, the copy gone, otherwise.
bool WriteCopy(const std::string& copy, const std::string& bytes) {
    UniqueFile file(::CreateFileA(copy.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    if (WriteWhole(file.get(), bytes) && ::FlushFileBuffers(file.get()) &&
        HoldsExactly(file.get(), bytes))
        return true;
    const DWORD error = ::GetLastError();
    file.reset();
    ::DeleteFileA(copy.c_str());
    ::SetLastError(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
    return false;
}

// The bytes written into the file itself, for a file that another program holds open with read
// and write sharing but not delete sharing. A write cut short puts the old bytes back.
bool WriteInPlace(const std::string& path, const std::string& bytes) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::optional<std::string> old = ReadOpenFile(file.get(), 0x7FFFFFFF);
    if (!old) return false;
    if (WriteWhole(file.get(), bytes) && ::FlushFileBuffers(file.get()) &&
        HoldsExactly(file.get(), bytes))
        return true;
    const DWORD error = ::GetLastError();
    WriteWhole(file.get(), *old); // the old bytes fit where they stood
    ::FlushFileBuffers(file.get());
    ::SetLastError(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
    return false;
}

// Whether a process of this id runs.
bool Runs(DWORD pid) {
    if (pid == ::GetCurrentProcessId()) return true;
    UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED; // exists, but not ours to see
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Splits "A<sep>B<sep>C" of digits in `base` into three numbers; false for anything else.
bool ThreeNumbers(const std::string& text, char separator, int base, uint64_t out[3]) {
    int part = 0;
    bool digits = false;
    out[0] = out[1] = out[2] = 0;
    for (char c : text) {
        if (c == separator) {
            if (!digits || ++part > 2) return false;
            digits = false;
            continue;
        }
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0 || out[part] > 0xFFFFFFFFULL) return false;
        out[part] = out[part] * base + digit;
        digits = true;
    }
    return part == 2 && digits;
}

// For a copy's name of one of `names`: whether it is one, and the id of its writer (0: none
// named, "FILE.new").
bool IsCopyName(const std::string& name, const std::vector<std::string>& names, DWORD& writer) {
    for (const std::string& base : names) {
        if (name.size() < base.size() + 4 ||
            !CodePageEqualNoCase(std::string_view(name).substr(0, base.size()), base))
            continue;
        std::string rest = name.substr(base.size());
        if (CodePageEqualNoCase(rest, ".new")) {
            writer = 0;
            return true;
        }
        if (rest.size() < 10 || rest[0] != '.' ||
            !CodePageEqualNoCase(std::string_view(rest).substr(rest.size() - 4), ".new"))
            continue;
        const std::string middle = rest.substr(1, rest.size() - 5);
        uint64_t parts[3];
        if (ThreeNumbers(middle, '.', 10, parts) || ThreeNumbers(middle, '-', 16, parts)) {
            writer = static_cast<DWORD>(parts[0]);
            return true;
        }
    }
    return false;
}

// What the symbolic link at `path` names (made absolute beside the link when it is relative);
// nullopt for any other file.
std::optional<std::string> SymbolicLinkTarget(const std::string& path) {
    UniqueFile link(::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (!link) return std::nullopt;
    // The reparse data of a symbolic link, as the file system hands it out.
    struct SymbolicLinkData {
        DWORD tag;
        WORD length, reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
        DWORD flags;
        WCHAR names[1];
    };
    std::vector<BYTE> data(16 * 1024);
    DWORD got = 0;
    if (!::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                           static_cast<DWORD>(data.size()), &got, nullptr) ||
        got < offsetof(SymbolicLinkData, names))
        return std::nullopt;
    const auto* reparse = reinterpret_cast<const SymbolicLinkData*>(data.data());
    if (reparse->tag != IO_REPARSE_TAG_SYMLINK) return std::nullopt;
    // The name to show, or else the name the system substitutes ("\\??\\C:\\...").
    const bool print = reparse->printLength != 0;
    const WORD offset = print ? reparse->printOffset : reparse->substituteOffset;
    const WORD length = print ? reparse->printLength : reparse->substituteLength;
    if (offsetof(SymbolicLinkData, names) + offset + length > got || length == 0)
        return std::nullopt;
    std::wstring wide(reparse->names + offset / sizeof(WCHAR), length / sizeof(WCHAR));
    if (wide.compare(0, 4, L"\\??\\") == 0) wide.erase(0, 4);
    int n = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string target(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), target.data(), n,
                          nullptr, nullptr);
    constexpr DWORD kRelative = 1; // SYMLINK_FLAG_RELATIVE
    if (reparse->flags & kRelative) {
        const size_t slash = path.find_last_of("\\/");
        target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
    return target;
}

} // namespace

std::string LinkTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 8; ++hops) { // a loop of links ends somewhere
        DWORD attributes = ::GetFileAttributesA(at.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return at;
        std::optional<std::string> next = SymbolicLinkTarget(at);
        if (!next) return at;
        at = *next;
    }
    return at;
}

std::string CopyNameBeside(const std::string& path) {
    static LONG copies = 0;
    return path + "." + std::to_string(::GetCurrentProcessId()) + "." +
           std::to_string(::GetCurrentThreadId()) + "." +
           std::to_string(static_cast<unsigned>(::InterlockedIncrement(&copies))) + ".new";
}

bool ReplaceSharedFile(const std::string& path, const std::string& bytes,
                       const ReplaceOptions& options) {
    const std::string target = LinkTarget(path);
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED); // a rename would replace it all the same
        return false;
    }
    auto step = [&options](ReplaceStep s) {
        if (options.step) options.step(s);
    };
    std::string copy;
    for (int tries = 0; tries < 100 && copy.empty(); ++tries) {
        std::string name = CopyNameBeside(target);
        if (WriteCopy(name, bytes)) copy = name;
        // A name that something holds already (a stale file or folder) is passed over.
        else if (::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
    }
    if (copy.empty()) return false;
    struct Discard { // the copy goes unless it took the file's place
        std::string& copy;
        ~Discard() {
            if (!copy.empty()) {
                DWORD error = ::GetLastError();
                ::DeleteFileA(copy.c_str());
                ::SetLastError(error);
            }
        }
    } discard{copy};
    step(ReplaceStep::Copied);
    step(ReplaceStep::Flushed);
    auto rename = [&] {
        return ::MoveFileExA(copy.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    };
    if (options.singleAttempt ? rename() : RetriedWhileHeld(rename)) {
        copy.clear();
        step(ReplaceStep::Renamed);
        return true;
    }
    if (!options.inPlaceWhenHeld || !HeldElsewhere(::GetLastError())) return false;
    if (!WriteInPlace(target, bytes)) return false;
    step(ReplaceStep::Renamed);
    return true;
}

void RemoveLeftoverCopies(const std::string& folder, const std::vector<std::string>& names) {
    FILETIME nowTime;
    ::GetSystemTimeAsFileTime(&nowTime);
    const uint64_t now = FileTimeTicks(nowTime);
    WIN32_FIND_DATAA found{};
    HANDLE find = ::FindFirstFileA((folder + "*.new").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::pair<std::string, bool>> copies;
    do {
        DWORD writer = 0;
        if (!IsCopyName(found.cFileName, names, writer)) continue;
        const uint64_t written = FileTimeTicks(found.ftLastWriteTime);
        const bool old = now > written && now - written > kLeftoverAge;
        if (writer != 0 && !old && Runs(writer)) continue; // may be written this moment
        copies.emplace_back(folder + found.cFileName,
                            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    for (const auto& [copy, isFolder] : copies)
        if (isFolder)
            ::RemoveDirectoryA(copy.c_str()); // only when empty: a folder may hold anything
        else
            ::DeleteFileA(copy.c_str());
}

} // namespace brimlore
