#include "SettingsFile.h"
#include "base/Errors.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <algorithm>
#include <climits>
#include <vector>

namespace brimlore {

std::optional<int> ParseInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
        base = 16, i += 2;
    else if (text.compare(i, 1, "$") == 0)
        base = 16, i += 1;
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (base == 16 && !negative)
        return static_cast<int>(static_cast<unsigned>(value)); // 0xFFFFFFFF is -1
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::string SettingsFile::ReadString(const char* section, const char* key,
                                     const char* fallback) const {
    std::vector<char> buffer(2048);
    for (;;) {
        DWORD n = ::GetPrivateProfileStringA(section, key, fallback, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path_.c_str());
        if (n + 1 < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 4); // the value filled the buffer: it may be longer
    }
}

int SettingsFile::ReadInteger(const char* section, const char* key, int fallback) const {
    return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

bool SettingsFile::ReadBool(const char* section, const char* key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool SettingsFile::ValueExists(const char* section, const char* key) const {
    // Every key name of the section, each NUL-terminated, the list ending in a second NUL.
    std::vector<char> names(4096);
    for (;;) {
        DWORD n = ::GetPrivateProfileStringA(section, nullptr, "", names.data(),
                                             static_cast<DWORD>(names.size()), path_.c_str());
        if (n + 2 < names.size()) break;
        names.resize(names.size() * 4);
    }
    for (const char* name = names.data(); *name; name += lstrlenA(name) + 1)
        if (lstrcmpiA(name, key) == 0) return true;
    return false;
}

namespace {

constexpr char kLockName[] = "Brimlore.Settings";
constexpr DWORD kLockWait = 10000; // ms

// The key names and values of every section of a profile file, "SECTION\tkey=value" a line.
std::vector<std::string> ProfileLines(const std::string& path) {
    std::vector<char> names(4096), lines(16384);
    while (::GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()),
                                            path.c_str()) +
               2 >=
           names.size())
        names.resize(names.size() * 4);
    std::vector<std::string> out;
    for (const char* section = names.data(); *section; section += lstrlenA(section) + 1) {
        while (::GetPrivateProfileSectionA(section, lines.data(), static_cast<DWORD>(lines.size()),
                                           path.c_str()) +
                   2 >=
               lines.size())
            lines.resize(lines.size() * 4);
        for (const char* line = lines.data(); *line; line += lstrlenA(line) + 1)
            out.push_back(std::string(section) + '\t' + line);
    }
    return out;
}

std::string Lower(std::string s) {
    if (!s.empty()) ::CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Whether `after` holds every line of `before` and the key just written; only that key's
// own line may have changed. A write cut short (a full disk) fails this.
bool KeepsEverything(const std::vector<std::string>& before, const std::vector<std::string>& after,
                     const char* section, const char* key) {
    const std::string written = Lower(std::string(section) + '\t' + key);
    auto isWritten = [&written](const std::string& line) {
        std::string lower = Lower(line);
        return lower.compare(0, written.size(), written) == 0 &&
               (lower.size() == written.size() || lower[written.size()] == '=');
    };
    std::vector<std::string> kept(after);
    std::sort(kept.begin(), kept.end());
    for (const std::string& line : before)
        if (!isWritten(line) && !std::binary_search(kept.begin(), kept.end(), line)) return false;
    return std::any_of(after.begin(), after.end(), isWritten);
}

} // namespace

SettingsLock::SettingsLock(const std::string& path)
    : mutex_(::CreateMutexA(nullptr, FALSE, kLockName)) {
    DWORD waited = mutex_ ? ::WaitForSingleObject(mutex_.get(), kLockWait) : WAIT_FAILED;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) // abandoned: its owner ended
        throw AddinError("Unable to write to " + path);
}

SettingsLock::~SettingsLock() {
    ::ReleaseMutex(mutex_.get());
}

void ReplaceWholeFile(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    bool written = false;
    {
        UniqueFile file(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD n = 0;
        written =
            file &&
            ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
            n == bytes.size() && ::FlushFileBuffers(file.get());
    }
    if (!written || !::MoveFileExA(temp.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileA(temp.c_str());
        throw AddinError("Unable to write to " + path);
    }
}

void SettingsFile::WriteString(const char* section, const char* key, const std::string& value) {
    SettingsLock lock(path_);
    const AddinError failed("Unable to write to " + path_);
    // Some profile implementations report success for a file they could not save; a read-only
    // file, or one that cannot be opened for writing, is refused here first.
    DWORD attributes = ::GetFileAttributesA(path_.c_str());
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    UniqueFile probe(readOnly
                         ? INVALID_HANDLE_VALUE
                         : ::CreateFileA(path_.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) throw failed;
    probe.reset();
    // The write goes to a copy, which replaces the file in one step once it is known to hold
    // everything the file held: a write cut short leaves the file as it was.
    const std::string temp = path_ + ".new";
    bool ok = ::CopyFileA(path_.c_str(), temp.c_str(), FALSE) &&
              ::WritePrivateProfileStringA(section, key, value.c_str(), temp.c_str());
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, temp.c_str()); // saved, not cached
    ok = ok && KeepsEverything(ProfileLines(path_), ProfileLines(temp), section, key) &&
         ::MoveFileExA(temp.c_str(), path_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        ::DeleteFileA(temp.c_str());
        throw failed;
    }
}

void SettingsFile::WriteInteger(const char* section, const char* key, int value) {
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(const char* section, const char* key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace brimlore
