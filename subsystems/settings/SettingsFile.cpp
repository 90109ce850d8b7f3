#include "SettingsFile.h"
#include "base/Errors.h"
#include "base/UniqueHandle.h"

#include <windows.h>
#include <climits>
#include <vector>

namespace brimlore {

std::optional<int> ParseInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) base = 16, i += 2;
    else if (text.compare(i, 1, "$") == 0) base = 16, i += 1;
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'                ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (base == 16 && !negative) return static_cast<int>(static_cast<unsigned>(value)); // 0xFFFFFFFF is -1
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

void SettingsFile::WriteString(const char* section, const char* key, const std::string& value) {
    // Some profile implementations report success for a file they could not save; a read-only
    // file, or one that cannot be opened for writing, is refused here first.
    DWORD attributes = ::GetFileAttributesA(path_.c_str());
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    UniqueFile probe(readOnly ? INVALID_HANDLE_VALUE
                              : ::CreateFileA(path_.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe || !::WritePrivateProfileStringA(section, key, value.c_str(), path_.c_str()))
        throw AddinError("Unable to write to " + path_);
}

void SettingsFile::WriteInteger(const char* section, const char* key, int value) {
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(const char* section, const char* key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace brimlore
