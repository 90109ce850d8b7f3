// The settings file: an INI file read and written key by key through the Windows profile
// functions, so that every write goes straight to the file and nothing is cached here.
#pragma once

#include <optional>
#include <string>

namespace brimlore {

// Parses an integer as the settings file stores one: decimal with an optional sign, or
// hexadecimal after "0x" or "$"; nullopt for anything else, and for values beyond 32 bits.
std::optional<int> ParseInteger(const std::string& text);

class SettingsFile {
  public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // A text value as the profile functions give it (blanks around it and one pair of
    // enclosing quotes dropped); `fallback` when the key is absent.
    std::string ReadString(const char* section, const char* key, const char* fallback) const;
    // An integer value; `fallback` when the key is absent or not an integer.
    int ReadInteger(const char* section, const char* key, int fallback) const;
    // Any integer other than 0 is true; `fallback` when absent or not an integer.
    bool ReadBool(const char* section, const char* key, bool fallback) const;
    // Whether the key is in the section at all, whatever its value.
    bool ValueExists(const char* section, const char* key) const;

    // Writes fail with an AddinError when the system refuses them.
    void WriteString(const char* section, const char* key, const std::string& value);
    void WriteInteger(const char* section, const char* key, int value);
    void WriteBool(const char* section, const char* key, bool value);

  private:
    std::string path_;
};

} // namespace brimlore
