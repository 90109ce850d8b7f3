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
// A copy or journal older than this is no running writer's any more.
constexpr uint64_t kLeftoverAge = 60ULL * 10000000ULL; // one minute in FILETIME ticks

// Runs `attempt` as RetriedWhileHeld does, `held` telling from an error whether to try again.
template <typename Held> bool Retried(const std::function<bool()>& attempt, Held&& held) {
    const ULONGLONG deadline = ::GetTickCount64() + kHeldRetryMs;
    for (;;) {
        if (attempt()) return true;
        const DWORD error = ::GetLastError();
        const bool again = held(error) && ::GetTickCount64() < deadline;
        ::SetLastError(error);
        if (!again) return false;
        ::Sleep(kHeldRetryStepMs);
        ::SetLastError(error);
    }
}

// Whether a rename over `target` refused with "access denied" may have been refused because
// another program holds the file, not for want of rights: the file itself may be opened for
// deletion (or is held against that too).
bool HeldAgainstRename(const std::string& target) {
    UniqueFile probe(::CreateFileA(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return probe || ::GetLastError() != ERROR_ACCESS_DENIED;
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

// Ends with the last error of a write that failed: its own, or "disk full" for a write cut
// short without one.
void KeepWriteError(DWORD error) {
    ::SetLastError(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
}

// `bytes` written into a file of their own at `name` (made new), flushed and read back whole.
// False, the file gone, otherwise.
bool WriteNewFile(const std::string& name, const std::string& bytes) {
    UniqueFile file(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    if (WriteWhole(file.get(), bytes) && ::FlushFileBuffers(file.get()) &&
        HoldsExactly(file.get(), bytes))
        return true;
    const DWORD error = ::GetLastError();
    file.reset();
    ::DeleteFileA(name.c_str());
    KeepWriteError(error);
    return false;
}

// A new file of `bytes` beside `path` under a name of CopyNameBeside's (a name that something
// holds already, a stale file or folder, is passed over); "" with the last error otherwise.
std::string WriteCopyBeside(const std::string& path, const std::string& bytes) {
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = CopyNameBeside(path);
        if (WriteNewFile(name, bytes)) return name;
        const DWORD error = ::GetLastError();
        const bool taken = ::GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
        ::SetLastError(error);
        if (!taken) return "";
    }
    return "";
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

// For a name beside one of `names` that ends in `suffix` (".new", ".journal"): whether it is a
// writer's, and the id of its writer (0: none named, "FILE.new").
bool IsCopyName(const std::string& name, const std::vector<std::string>& names, DWORD& writer,
                const std::string& suffix = ".new") {
    for (const std::string& base : names) {
        if (name.size() < base.size() + suffix.size() ||
            !CodePageEqualNoCase(std::string_view(name).substr(0, base.size()), base))
            continue;
        std::string rest = name.substr(base.size());
        if (CodePageEqualNoCase(rest, suffix)) {
            writer = 0;
            return true;
        }
        if (rest.size() < suffix.size() + 6 || rest[0] != '.' ||
            !CodePageEqualNoCase(std::string_view(rest).substr(rest.size() - suffix.size()),
                                 suffix))
            continue;
        const std::string middle = rest.substr(1, rest.size() - 1 - suffix.size());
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
    std::string target = NarrowOf(wide, CP_ACP);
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

bool HeldElsewhere(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED; // a file being deleted, or renamed over while held
}

bool RetriedWhileHeld(const std::function<bool()>& attempt) {
    return Retried(attempt, HeldElsewhere);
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
    std::string copy = WriteCopyBeside(target, bytes);
    if (copy.empty()) return false;
    ScopeGuard discard([&copy] { // the copy goes unless it took the file's place
        const DWORD error = ::GetLastError();
        ::DeleteFileA(copy.c_str());
        ::SetLastError(error);
    });
    step(ReplaceStep::Copied);
    step(ReplaceStep::Flushed);
    auto rename = [&] {
        return ::MoveFileExA(copy.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    };
    auto held = [&target](DWORD error) {
        return error == ERROR_ACCESS_DENIED ? HeldAgainstRename(target) : HeldElsewhere(error);
    };
    if (!(options.singleAttempt ? rename() : Retried(rename, held))) return false;
    discard.Dismiss();
    step(ReplaceStep::Renamed);
    return true;
}

namespace {

// The journal beside `path` of the write in place that this thread makes now.
std::string JournalName(const std::string& copy) {
    return copy.substr(0, copy.size() - 4) + ".journal"; // "FILE.PID.TID.N.new" renamed
}

// Writes `bytes` over the open file from its start, in two halves (a moment between them for
// tests), ends it there, flushes it and reads it back; false, the last error kept, otherwise.
bool Overwrite(HANDLE file, const std::string& bytes,
               const std::function<void(InPlaceStep)>& step) {
    const size_t half = bytes.size() / 2;
    DWORD n = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) return false;
    if (half > 0 &&
        !(::WriteFile(file, bytes.data(), static_cast<DWORD>(half), &n, nullptr) && n == half))
        return false;
    if (step) step(InPlaceStep::HalfWritten);
    const DWORD rest = static_cast<DWORD>(bytes.size() - half);
    return (rest == 0 ||
            (::WriteFile(file, bytes.data() + half, rest, &n, nullptr) && n == rest)) &&
           ::SetEndOfFile(file) && ::FlushFileBuffers(file) && HoldsExactly(file, bytes);
}

} // namespace

InPlaceResult WriteSharedFileInPlace(const std::string& path, const InPlaceDecision& decide,
                                     const std::function<void(InPlaceStep)>& step) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return InPlaceResult::Failed;
    }
    // Held against every other writer (readers may go on) from the compare to the end.
    UniqueFile file;
    if (!RetriedWhileHeld([&] {
            file.reset(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            return static_cast<bool>(file);
        }))
        return InPlaceResult::Failed;
    if (step) step(InPlaceStep::Held);
    std::optional<std::string> old = ReadOpenFile(file.get(), 0x7FFFFFFF);
    if (!old) return InPlaceResult::Failed;
    const std::optional<std::string> decided = decide(*old);
    if (!decided || *decided == *old) return InPlaceResult::Unchanged;
    const std::string& bytes = *decided;
    // The journal shows under its name only once it is whole.
    const std::string copy = WriteCopyBeside(path, *old);
    if (copy.empty()) return InPlaceResult::Failed;
    const std::string journal = JournalName(copy);
    if (!::MoveFileExA(copy.c_str(), journal.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileA(copy.c_str());
        ::SetLastError(error);
        return InPlaceResult::Failed;
    }
    if (step) step(InPlaceStep::Journaled);
    if (!Overwrite(file.get(), bytes, step)) {
        const DWORD error = ::GetLastError();
        // The old bytes fit where they stood; the journal stays when they cannot be put back.
        if (WriteWhole(file.get(), *old) && ::FlushFileBuffers(file.get()))
            ::DeleteFileA(journal.c_str());
        KeepWriteError(error);
        return InPlaceResult::Failed;
    }
    if (step) step(InPlaceStep::Written);
    RetriedWhileHeld([&journal] {
        return ::DeleteFileA(journal.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
    });
    if (step) step(InPlaceStep::Done);
    return InPlaceResult::Written;
}

void RestoreInterruptedWrite(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    const uint64_t now = FileTimeNow();
    WIN32_FIND_DATAA found{};
    HANDLE find = ::FindFirstFileA((path + ".*.journal").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> journals;
    do {
        DWORD writer = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !IsCopyName(found.cFileName, {name}, writer, ".journal"))
            continue;
        const uint64_t written = FileTimeTicks(found.ftLastWriteTime);
        const bool old = now > written && now - written > kLeftoverAge;
        if (writer != 0 && !old && Runs(writer)) continue; // its writer may be writing now
        journals.push_back(folder + found.cFileName);
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    for (const std::string& journal : journals) {
        std::optional<std::string> bytes;
        {
            UniqueFile in(::CreateFileA(journal.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (in) bytes = ReadOpenFile(in.get(), 0x7FFFFFFF);
        }
        if (!bytes) continue;
        UniqueFile file;
        if (!RetriedWhileHeld([&] {
                file.reset(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
                return static_cast<bool>(file);
            }))
            continue;
        if (WriteWhole(file.get(), *bytes) && ::FlushFileBuffers(file.get()) &&
            HoldsExactly(file.get(), *bytes))
            ::DeleteFileA(journal.c_str());
    }
}

void RemoveLeftoverCopies(const std::string& folder, const std::vector<std::string>& names) {
    const uint64_t now = FileTimeNow();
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
