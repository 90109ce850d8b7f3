#include "SettingsFile.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <algorithm>
#include <climits>
#include <map>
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
    if (const WriteBatch* batch = SettingsBatch::For(path_)) {
        if (const std::string* written = batch->Written(section, key)) return *written;
        if (const ProfileSnapshot* snapshot = SettingsBatch::SnapshotFor(path_))
            if (std::optional<std::string> value = snapshot->Read(section, key, fallback))
                return *value;
    }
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
    if (const WriteBatch* batch = SettingsBatch::For(path_)) {
        if (batch->Written(section, key)) return true;
        if (const ProfileSnapshot* snapshot = SettingsBatch::SnapshotFor(path_))
            if (std::optional<bool> listed = snapshot->Lists(section, key)) return *listed;
    }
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

// Whether `after` holds every line of `before` and every key written with its value
// (`written`: lower-case "section\tkey" and the value); only the written keys' own lines may
// have changed. A write cut short (a full disk) fails this.
bool KeepsEverything(const std::vector<std::string>& before, const std::vector<std::string>& after,
                     const std::map<std::string, std::string>& written) {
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
    for (const std::string& line : after) {
        auto key = written.find(keyOf(line));
        size_t equals = line.find('=');
        if (key != written.end() && equals != std::string::npos &&
            TrimBlanks(line.substr(equals + 1)) == TrimBlanks(key->second))
            found.insert(key->first);
    }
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
    if (!file) return std::nullopt;
    return ReadOpenFile(file.get(), 0x7FFFFFFF);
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

// The lines of an 8-bit file, each ended by CR LF (the last one may end without); nullopt for a
// file with a lone CR or LF, or a UTF-16 one.
std::optional<std::vector<std::string>> CrLfLines(const std::string& bytes) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return std::nullopt;
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at));
            break;
        }
        if (bytes[end] != '\r' || end + 1 >= bytes.size() || bytes[end + 1] != '\n')
            return std::nullopt;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The entries of a section as the profile functions give them, "key=value" each.
std::vector<std::string> SectionEntries(const std::string& path, const std::string& section) {
    std::vector<char> buffer(16384);
    while (::GetPrivateProfileSectionA(section.c_str(), buffer.data(),
                                       static_cast<DWORD>(buffer.size()), path.c_str()) +
               2 >=
           buffer.size())
        buffer.resize(buffer.size() * 4);
    std::vector<std::string> entries;
    for (const char* line = buffer.data(); *line; line += lstrlenA(line) + 1)
        entries.emplace_back(line);
    return entries;
}

// `entries` when the section stands once in the file's `lines`, as "[SECTION]", and its lines
// are exactly its entries, each a plain "key=value" (no comment, no blank line, nothing the
// profile functions would write otherwise): written whole, such a section keeps every line as
// it was. nullopt otherwise.
std::optional<std::vector<std::string>> PlainSection(const std::vector<std::string>& lines,
                                                     const std::string& section,
                                                     std::vector<std::string> entries) {
    const std::string header = Lower("[" + section + "]");
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string trimmed = Lower(TrimBlanks(lines[i]));
        if (trimmed != header) continue;
        if (at != lines.size() || lines[i].size() != header.size()) return std::nullopt;
        at = i;
    }
    if (at == lines.size()) return std::nullopt;
    size_t end = at + 1;
    while (end < lines.size() && TrimBlanks(lines[end]).compare(0, 1, "[") != 0)
        ++end;
    if (end - at - 1 != entries.size()) return std::nullopt;
    for (size_t k = 0; k < entries.size(); ++k) {
        const std::string& entry = entries[k];
        size_t equals = entry.find('=');
        if (lines[at + 1 + k] != entry || equals == 0 || equals == std::string::npos ||
            entry[0] == ';' || TrimBlanks(entry) != entry ||
            TrimBlanks(entry.substr(0, equals)) != entry.substr(0, equals) ||
            TrimBlanks(entry.substr(equals + 1)) != entry.substr(equals + 1))
            return std::nullopt;
    }
    return entries;
}

// The check for files in the form the profile functions write (CR LF line ends, 8 bits), on
// their text alone: every line of `before` (blanks around it dropped) stands in `after`, but for
// the lines of written keys, and every written key has its line with its value in `after`.
// False for a file in another form too: the profile functions' check then decides.
bool KeepsEveryLine(const std::string& before, const std::string& after,
                    const std::map<std::string, std::string>& written) {
    std::optional<std::vector<std::string>> old = CrLfLines(before), now = CrLfLines(after);
    if (!old || !now) return false;
    // "section\tkey" of a key line under `section`; "" for any other line.
    auto idOf = [](const std::string& line, std::string& section) {
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            section =
                Lower(TrimBlanks(line.substr(1, close == std::string::npos ? close : close - 1)));
            return std::string();
        }
        size_t equals = line.find('=');
        if (line.empty() || line[0] == ';' || equals == std::string::npos) return std::string();
        return section + '\t' + Lower(TrimBlanks(line.substr(0, equals)));
    };
    std::multiset<std::string> kept;
    std::set<std::string> found;
    std::string section;
    for (const std::string& raw : *now) {
        std::string line = TrimBlanks(raw);
        kept.insert(line);
        auto key = written.find(idOf(line, section));
        if (key != written.end() &&
            TrimBlanks(line.substr(line.find('=') + 1)) == TrimBlanks(key->second))
            found.insert(key->first);
    }
    section.clear();
    for (const std::string& raw : *old) {
        std::string line = TrimBlanks(raw);
        if (written.count(idOf(line, section))) continue;
        auto at = kept.find(line);
        if (at == kept.end()) return false;
        kept.erase(at);
    }
    return found.size() == written.size();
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

namespace {

// The names of the file's sections.
std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<char> list(4096);
    while (::GetPrivateProfileSectionNamesA(list.data(), static_cast<DWORD>(list.size()),
                                            path.c_str()) +
               2 >=
           list.size())
        list.resize(list.size() * 4);
    std::vector<std::string> names;
    for (const char* name = list.data(); *name; name += lstrlenA(name) + 1)
        names.emplace_back(name);
    return names;
}

} // namespace

bool WriteBatch::WriteWhole(const std::string& copy, const std::vector<const Entry*>& group,
                            std::vector<std::string> entries) {
    for (const Entry* e : group) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const std::string& l) {
            return Lower(l.substr(0, l.find('='))) == Lower(e->key);
        });
        if (same == entries.end())
            entries.push_back(e->key + '=' + e->value);
        else // the later value in the first one's place, under the key's own name
            *same = same->substr(0, same->find('=')) + '=' + e->value;
    }
    std::string whole;
    for (const std::string& line : entries)
        whole += line + '\0';
    whole += '\0';
    return ::WritePrivateProfileSectionA(group.front()->section.c_str(), whole.data(),
                                         copy.c_str());
}

bool WriteBatch::WriteKeyByKey(const std::string& copy, const std::vector<const Entry*>& group) {
    for (const Entry* e : group)
        if (!::WritePrivateProfileStringA(e->section.c_str(), e->key.c_str(), e->value.c_str(),
                                          copy.c_str()))
            return false;
    return true;
}

int WriteBatch::WriteInto(const std::string& copy) const {
    // Key by key, as each write would have gone on its own; but a section the file does not
    // have yet, or one whose every line is a plain "key=value", is written whole, once: the
    // profile functions then rewrite the copy once for it instead of once for each of its keys,
    // and every key stands where its own write would have put it.
    const std::vector<std::string> names = SectionNames(copy);
    std::optional<std::vector<std::string>> lines;
    if (writes_.size() > 1)
        if (std::optional<std::string> bytes = ReadBytes(copy)) lines = CrLfLines(*bytes);
    int written = 0;
    std::set<std::string> done;
    for (size_t i = 0; i < writes_.size(); ++i) {
        const std::string section = Lower(writes_[i].section);
        if (!done.insert(section).second) continue;
        std::vector<const Entry*> group; // the section's writes, in their order
        for (size_t j = i; j < writes_.size(); ++j)
            if (Lower(writes_[j].section) == section) group.push_back(&writes_[j]);
        auto named = std::find_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return Lower(n) == section; });
        // The section's lines, when it is written whole (a single key goes on its own anyway).
        std::optional<std::vector<std::string>> entries;
        const bool several = group.size() > 1;
        if (several && named == names.end())
            entries.emplace();
        else if (several && lines)
            entries = PlainSection(*lines, *named, SectionEntries(copy, *named));
        bool ok =
            entries ? WriteWhole(copy, group, std::move(*entries)) : WriteKeyByKey(copy, group);
        written += static_cast<int>(group.size());
        if (!ok) throw AddinError(Failure(path_));
        Step(WriteStep::Written, written);
    }
    return written;
}

bool WriteBatch::EditLast(const std::string& copy, const TextEdit& lastEdit, int written) const {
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
    return intact;
}

bool WriteBatch::CopyKeepsTheFile(const std::string& copy) const {
    std::map<std::string, std::string> keys; // each key with its last value
    for (const Entry& e : writes_)
        keys[Lower(e.section + '\t' + e.key)] = e.value;
    std::optional<std::string> before = ReadBytes(path_), after = ReadBytes(copy);
    return (before && after && KeepsEveryLine(*before, *after, keys)) ||
           KeepsEverything(ProfileLines(path_), ProfileLines(copy), keys);
}

void WriteBatch::Commit(const TextEdit& lastEdit) {
    if (done_ || writes_.empty()) return;
    done_ = true;
    const AddinError failed(Failure(path_));
    if (!Writable(path_)) throw failed;
    std::string copy = ReserveCopy(path_);
    if (copy.empty()) throw failed;
    ScopeGuard discard([&copy] { ::DeleteFileA(copy.c_str()); }); // unless it took the file's place
    if (!::CopyFileA(path_.c_str(), copy.c_str(), FALSE)) throw failed;
    Step(WriteStep::Copied, 0);

    const int written = WriteInto(copy);
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, copy.c_str()); // saved, not cached
    if (lastEdit && !EditLast(copy, lastEdit, written)) throw failed;
    // Writes that change no byte (values written again as they were) leave the file itself in
    // place, untouched, rather than a copy of it.
    const std::optional<std::string> wrote = ReadBytes(copy);
    if (wrote && wrote == ReadBytes(path_)) return;
    if (!FlushToDisk(copy)) throw failed;
    Step(WriteStep::Flushed, written);
    if (!CopyKeepsTheFile(copy)) throw failed;
    Step(WriteStep::Checked, written);
    if (!::MoveFileExA(copy.c_str(), path_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw failed;
    discard.Dismiss();
    Step(WriteStep::Renamed, written);
}

SettingsBatch::SettingsBatch(std::string path, WriteBatch::StepHook step)
    : writes_(path, std::move(step)), path_(std::move(path)), thread_(::GetCurrentThreadId()) {
    if (activeBatch) throw AddinError("A settings batch is open already");
    activeBatch = this;
}

const ProfileSnapshot* SettingsBatch::SnapshotFor(const std::string& path) {
    if (!For(path)) return nullptr;
    if (!activeBatch->snapshot_) activeBatch->snapshot_ = ProfileSnapshot::Of(activeBatch->path_);
    return *activeBatch->snapshot_ ? &**activeBatch->snapshot_ : nullptr;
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
