#include "ProfileSnapshot.h"
#include "SettingsFile.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <string_view>
#include <vector>

namespace brimlore {

namespace {

// A read of the key that tells an absent key: no line holds a line break, so the fallback "\n"
// comes back only for a key that is not there.
std::optional<std::string> ProfileValue(const std::string& path, const std::string& section,
                                        const std::string& key) {
    std::string value = SettingsFile(path).ReadString(section.c_str(), key.c_str(), "\n");
    if (value == "\n") return std::nullopt;
    return value;
}

// The NUL-terminated strings of a listing answer, which ends in a second NUL.
std::vector<std::string> ListOf(const std::vector<char>& answer) {
    std::vector<std::string> list;
    for (const char* at = answer.data(); *at; at += lstrlenA(at) + 1)
        list.emplace_back(at);
    return list;
}

// Printable ASCII without a blank or a quote at either end: text that every profile function
// reads and lists alike.
bool Plain(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    auto inner = [](char c) { return c != ' ' && c != '\t' && c != '"' && c != '\''; };
    return inner(text.front()) && inner(text.back());
}

} // namespace

std::vector<char> ProfileAnswer(const std::function<DWORD(char*, DWORD)>& call, DWORD slack) {
    std::vector<char> buffer(2048);
    for (;;) {
        DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n + slack < buffer.size()) {
            buffer.resize(n + 2, '\0');
            return buffer;
        }
        buffer.assign(buffer.size() * 4, '\0');
    }
}

std::string PrivateFileOf(const std::string& bytes) {
    char temp[MAX_PATH + 1] = "";
    const DWORD n = ::GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) return "";
    static const bool swept = [&temp] {
        RemoveLeftoverCopies(temp, {"Brimlore.ini"});
        return true;
    }();
    (void)swept;
    const std::string path = CopyNameBeside(std::string(temp) + "Brimlore.ini");
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!file) return "";
    DWORD written = 0;
    if (bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                      &written, nullptr) &&
                          written == bytes.size()))
        return path;
    file.reset();
    ::DeleteFileA(path.c_str());
    return "";
}

namespace {

// Up to this size the keys are asked of the whole snapshot itself: one call costs about what it
// costs on the small file of the sections.
constexpr size_t kDirectBytes = 64 * 1024;

} // namespace

ProfileSnapshot::ProfileSnapshot(const std::string& bytes)
    : whole_(PrivateFileOf(bytes)), direct_(bytes.size() <= kDirectBytes) {}

ProfileSnapshot::~ProfileSnapshot() {
    for (const std::string& path : {whole_, sections_})
        if (!path.empty()) ::DeleteFileA(path.c_str());
}

const std::vector<std::string>& ProfileSnapshot::Lines(const std::string& section) {
    auto [at, added] = lines_.try_emplace(section);
    if (added)
        at->second = ListOf(ProfileAnswer(
            [&](char* buffer, DWORD size) {
                return ::GetPrivateProfileSectionA(section.c_str(), buffer, size, whole_.c_str());
            },
            2));
    return at->second;
}

bool ProfileSnapshot::LacksSection(const std::string& section) {
    if (!direct_ || !Plain(section)) return false;
    if (!sectionNames_) {
        sectionNames_ = ListOf(ProfileAnswer(
            [&](char* buffer, DWORD size) {
                return ::GetPrivateProfileSectionNamesA(buffer, size, whole_.c_str());
            },
            2));
        for (const std::string& name : *sectionNames_)
            namesPlain_ = namesPlain_ && Plain(name);
    }
    if (!namesPlain_) return false; // judged key by key
    for (const std::string& name : *sectionNames_)
        if (AsciiEqualNoCase(name, section)) return false;
    return true;
}

std::optional<std::string> ProfileSnapshot::Value(const std::string& section,
                                                  const std::string& key) {
    if (LacksSection(section)) return std::nullopt;
    if (Plain(section) && Plain(key)) {
        const std::string* only = nullptr;
        bool alone = true;
        for (const std::string& line : Lines(section)) {
            const size_t equals = line.find('=');
            std::string_view name = std::string_view(line).substr(0, equals);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
                name.remove_prefix(1);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.remove_suffix(1);
            if (!AsciiEqualNoCase(name, key)) continue;
            alone = alone && !only && equals == key.size() && Plain(line.substr(equals + 1));
            only = &line;
        }
        if (only && alone) return only->substr(key.size() + 1);
    }
    return AskedAlone(section, key);
}

std::optional<std::string> ProfileSnapshot::AskedAlone(const std::string& section,
                                                       const std::string& key) {
    if (direct_) return ProfileValue(whole_, section, key);
    if (!sectionsInFile_.count(section)) {
        sectionsInFile_.insert(section);
        sectionsText_ += "[" + section + "]\r\n";
        for (const std::string& line : Lines(section))
            (sectionsText_ += line) += "\r\n";
        // A file of a new name each time: the functions may keep what they read of a name.
        const std::string next = PrivateFileOf(sectionsText_);
        if (!sections_.empty()) ::DeleteFileA(sections_.c_str());
        sections_ = next;
    }
    if (sections_.empty()) return std::nullopt;
    return ProfileValue(sections_, section, key);
}

} // namespace brimlore
