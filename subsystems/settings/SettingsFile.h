// The settings file: an INI file read and written key by key through the Windows profile
// functions, so that every write goes straight to the file and nothing is cached here.
#pragma once

#include "base/UniqueHandle.h"

#include <optional>
#include <string>

namespace brimlore {

// Parses an integer as the settings file stores one: decimal with an optional sign, or
// hexadecimal after "0x" or "$"; nullopt for anything else, and for values beyond 32 bits.
std::optional<int> ParseInteger(const std::string& text);

// Serializes writes to the settings file across processes (two IDEs starting at once): a
// named mutex of the add-in's own, held while the object lives and taken again freely by the
// thread that holds it. The wait is bounded; when it runs out the constructor fails with the
// write failure's AddinError.
class SettingsLock {
  public:
    explicit SettingsLock(const std::string& path);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

  private:
    UniqueKernelHandle mutex_;
};

// Replaces the file at `path` with `bytes` in one step (a new file renamed over the old one),
// so that a failure leaves the old file whole; fails with "Unable to write to PATH".
void ReplaceWholeFile(const std::string& path, const std::string& bytes);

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

    // Each write holds the SettingsLock and replaces the file in one step once the new file is
    // known to hold everything the old one did. Writes fail with an AddinError ("Unable to
    // write to PATH") when the system refuses them; the file then keeps what it had.
    void WriteString(const char* section, const char* key, const std::string& value);
    void WriteInteger(const char* section, const char* key, int value);
    void WriteBool(const char* section, const char* key, bool value);

  private:
    std::string path_;
};

} // namespace brimlore
