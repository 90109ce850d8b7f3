#include "ProfileSnapshot.h"
#include "SettingsFile.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"

#include <windows.h>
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

} // namespace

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

std::optional<std::string> ProfileSnapshot::Value(const std::string& section,
                                                  const std::string& key) {
    if (direct_) return ProfileValue(whole_, section, key);
    if (asked_.insert(section).second) {
        // Every line of the section, each NUL-terminated, the list ending in a second NUL.
        std::vector<char> lines(4096);
        DWORD n = 0;
        for (;;) {
            n = ::GetPrivateProfileSectionA(section.c_str(), lines.data(),
                                            static_cast<DWORD>(lines.size()), whole_.c_str());
            if (n + 2 < lines.size()) break;
            lines.assign(lines.size() * 4, '\0');
        }
        sectionsText_ += "[" + section + "]\r\n";
        for (const char* line = lines.data(); line < lines.data() + n && *line;
             line += lstrlenA(line) + 1)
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
