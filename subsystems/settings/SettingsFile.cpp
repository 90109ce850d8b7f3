#include "SettingsFile.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <algorithm>
#include <climits>
#include <set>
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
    if (const WriteBatch* batch = SettingsBatch::For(path_))
        if (const std::string* written = batch->Written(section, key)) return *written;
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
    if (const WriteBatch* batch = SettingsBatch::For(path_))
        if (batch->Written(section, key)) return true;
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

// Whether `after` holds every line of `before` and every key written (`written`: lower-case
// "section\tkey"); only the written keys' own lines may have changed. A write cut short (a full
// disk) fails this.
bool KeepsEverything(const std::vector<std::string>& before, const std::vector<std::string>& after,
                     const std::set<std::string>& written) {
    auto keyOf = [](const std::string& line) {
        std::string lower = Lower(line);
        return lower.substr(0, lower.find('='));
    };
    std::vector<std::string> kept(after);
    std::sort(kept.begin(), kept.end());
    for (const std::string& line : before)
        if (!written.count(keyOf(line)) && !std::binary_search(kept.begin(), kept.end(), line))
            return false;
    std::set<std::string> found;
    for (const std::string& line : after)
        if (written.count(keyOf(line))) found.insert(keyOf(line));
    return found.size() == written.size();
}

std::string Failure(const std::string& path) {
    return "Unable to write to " + path;
}

// "FILE.PID.TID.N.new" beside the file: a name no other writer picks, N new for every copy the
// process makes (so that no profile cache takes a copy for an earlier one of the same name).
std::string CopyName(const std::string& path, unsigned n) {
    return path + "." + std::to_string(::GetCurrentProcessId()) + "." +
           std::to_string(::GetCurrentThreadId()) + "." + std::to_string(n) + ".new";
}

// Reserves a name of its own beside `path` by creating the file there, passing over names that
// anything holds already (a stale file or folder); "" when none can be had.
std::string ReserveCopy(const std::string& path) {
    static LONG copies = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = CopyName(path, static_cast<unsigned>(::InterlockedIncrement(&copies)));
        UniqueFile file(::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return name;
        if (::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
    }
    return "";
}

// The whole file; nullopt when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
         got != bytes.size()))
        return std::nullopt;
    return bytes;
}

// Writes `bytes` into the file at `path` from the start, with nothing after them.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    return file &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

// The file's own bytes on the disk, not only in the system's cache.
bool FlushToDisk(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ::FlushFileBuffers(file.get());
}

// Whether the file can be written. Some profile implementations report success for a file they
// could not save; a read-only file, or one that cannot be opened for writing, is refused here.
// A missing file is made (empty), as the first write would make it.
bool Writable(const std::string& path) {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    UniqueFile probe(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(probe);
}

// The open batch of the process (one at a time).
SettingsBatch* activeBatch = nullptr;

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
    const std::string temp = ReserveCopy(path);
    if (temp.empty() || !WriteBytes(temp, bytes) || !FlushToDisk(temp) ||
        !::MoveFileExA(temp.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (!temp.empty()) ::DeleteFileA(temp.c_str());
        throw AddinError(Failure(path));
    }
}

void WriteBatch::Step(WriteStep step, int writes) const {
    if (step_) step_(step, writes);
}

void WriteBatch::Write(const char* section, const char* key, const std::string& value) {
    if (done_ || (writes_.empty() && !Writable(path_))) throw AddinError(Failure(path_));
    // What a read gives back: blanks around the value and one pair of enclosing quotes dropped.
    std::string read = TrimBlanks(value);
    if (read.size() >= 2 && (read[0] == '"' || read[0] == '\'') && read.back() == read[0])
        read = read.substr(1, read.size() - 2);
    writes_.push_back({section, key, value, read});
}

const std::string* WriteBatch::Written(const char* section, const char* key) const {
    if (!section || !key) return nullptr;
    for (auto e = writes_.rbegin(); e != writes_.rend(); ++e)
        if (lstrcmpiA(e->key.c_str(), key) == 0 && lstrcmpiA(e->section.c_str(), section) == 0)
            return &e->read;
    return nullptr;
}

void WriteBatch::Commit(const TextEdit& lastEdit) {
    if (done_ || writes_.empty()) return;
    done_ = true;
    const AddinError failed(Failure(path_));
    if (!Writable(path_)) throw failed;
    std::string copy = ReserveCopy(path_);
    if (copy.empty()) throw failed;
    struct Discard { // the copy goes unless it took the file's place
        std::string& copy;
        ~Discard() {
            if (!copy.empty()) ::DeleteFileA(copy.c_str());
        }
    } discard{copy};
    if (!::CopyFileA(path_.c_str(), copy.c_str(), FALSE)) throw failed;
    Step(WriteStep::Copied, 0);

    // Key by key, as each write would have gone on its own; but a section the file does not
    // have yet is written whole, once: the profile functions then rewrite the copy once for it
    // instead of once for each of its keys, and it stands where its first key would have put it.
    std::set<std::string> present; // sections the file has, with keys or without
    std::vector<char> names(4096);
    while (::GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()),
                                            copy.c_str()) +
               2 >=
           names.size())
        names.resize(names.size() * 4);
    for (const char* name = names.data(); *name; name += lstrlenA(name) + 1)
        present.insert(Lower(name));
    int written = 0;
    std::set<std::string> done;
    for (size_t i = 0; i < writes_.size(); ++i) {
        const Entry& e = writes_[i];
        const std::string section = Lower(e.section);
        bool ok = true;
        if (present.count(section)) {
            ok = ::WritePrivateProfileStringA(e.section.c_str(), e.key.c_str(), e.value.c_str(),
                                              copy.c_str());
            ++written;
        } else if (done.insert(section).second) {
            // The section's keys in the order first written, each with its last value.
            std::vector<const Entry*> keys;
            for (size_t j = i; j < writes_.size(); ++j) {
                if (Lower(writes_[j].section) != section) continue;
                auto same = std::find_if(keys.begin(), keys.end(), [&](const Entry* k) {
                    return lstrcmpiA(k->key.c_str(), writes_[j].key.c_str()) == 0;
                });
                if (same == keys.end())
                    keys.push_back(&writes_[j]);
                else
                    *same = &writes_[j]; // the later value, in the first one's place
            }
            std::string lines;
            for (const Entry* k : keys)
                lines += k->key + '=' + k->value + '\0';
            lines += '\0';
            ok = ::WritePrivateProfileSectionA(e.section.c_str(), lines.data(), copy.c_str());
            written += static_cast<int>(keys.size());
        } else {
            continue;
        }
        if (!ok) throw failed;
        Step(WriteStep::Written, written);
    }
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, copy.c_str()); // saved, not cached
    if (lastEdit) {
        std::optional<std::string> bytes = ReadBytes(copy);
        bool intact = true; // the copy still holds the keys
        try {
            if (!bytes) throw AddinError("Unable to read " + copy);
            std::optional<std::string> edited = lastEdit(*bytes);
            if (edited && !WriteBytes(copy, *edited)) {
                intact = WriteBytes(copy, *bytes); // the copy as it was before the edit
                throw AddinError("Unable to write to " + copy);
            }
            if (edited) Step(WriteStep::Commented, written);
        } catch (...) {
            TraceCaughtException("settings file, last edit");
            // The keys are written all the same.
        }
        if (!intact) throw failed;
    }
    if (!FlushToDisk(copy)) throw failed;
    Step(WriteStep::Flushed, written);
    std::set<std::string> keys;
    for (const Entry& e : writes_)
        keys.insert(Lower(e.section + '\t' + e.key));
    if (!KeepsEverything(ProfileLines(path_), ProfileLines(copy), keys)) throw failed;
    Step(WriteStep::Checked, written);
    if (!::MoveFileExA(copy.c_str(), path_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw failed;
    copy.clear();
    Step(WriteStep::Renamed, written);
}

SettingsBatch::SettingsBatch(std::string path, WriteBatch::StepHook step)
    : writes_(path, std::move(step)), path_(std::move(path)), thread_(::GetCurrentThreadId()) {
    if (activeBatch) throw AddinError("A settings batch is open already");
    activeBatch = this;
}

SettingsBatch::~SettingsBatch() {
    Leave();
}

void SettingsBatch::Leave() {
    if (activeBatch == this) activeBatch = nullptr;
}

void SettingsBatch::Commit(const WriteBatch::TextEdit& lastEdit) {
    Leave(); // whatever the outcome, later reads and writes are the file's own
    writes_.Commit(lastEdit);
}

WriteBatch* SettingsBatch::For(const std::string& path) {
    if (!activeBatch || activeBatch->thread_ != ::GetCurrentThreadId() ||
        lstrcmpiA(activeBatch->path_.c_str(), path.c_str()) != 0)
        return nullptr;
    return &activeBatch->writes_;
}

void RemoveLeftoverCopies(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = path.substr(folder.size());
    // "FILE.new" of earlier versions, and "FILE.PID.TID.N.new".
    auto isCopy = [&base](const std::string& name) {
        if (name.size() < base.size() + 4 ||
            lstrcmpiA(name.substr(0, base.size()).c_str(), base.c_str()) != 0)
            return false;
        std::string rest = name.substr(base.size());
        if (lstrcmpiA(rest.c_str(), ".new") == 0) return true;
        if (rest.size() < 6 || lstrcmpiA(rest.substr(rest.size() - 4).c_str(), ".new") != 0)
            return false;
        std::string middle = rest.substr(0, rest.size() - 4); // ".PID.TID.N"
        int dots = 0;
        for (char c : middle)
            if (c == '.')
                ++dots;
            else if (c < '0' || c > '9')
                return false;
        return dots == 3 && middle.find("..") == std::string::npos && middle.back() != '.';
    };
    WIN32_FIND_DATAA found{};
    HANDLE find = ::FindFirstFileA((path + ".*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::pair<std::string, bool>> copies;
    do {
        if (isCopy(found.cFileName))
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

void SettingsFile::WriteString(const char* section, const char* key, const std::string& value) {
    if (WriteBatch* batch = SettingsBatch::For(path_)) {
        batch->Write(section, key, value);
        return;
    }
    SettingsLock lock(path_);
    WriteBatch write(path_);
    write.Write(section, key, value);
    write.Commit();
}

void SettingsFile::WriteInteger(const char* section, const char* key, int value) {
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(const char* section, const char* key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace brimlore
