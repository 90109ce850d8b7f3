// The settings file: an INI file read and written by the rules of the Windows profile
// functions. Reads outside a phase go to the file through the profile functions; a write on its
// own replaces the file in one step under the SettingsLock. Inside construction's settings
// phase (SettingsPhase, handed down explicitly) reads and writes are the phase's. Nothing else
// is kept in memory here.
#pragma once

#include <string>

namespace brimlore {

class SettingsPhase;

class SettingsFile {
  public:
    // `phase`: the phase whose reads and writes these are; nullptr for the file's own.
    explicit SettingsFile(std::string path, SettingsPhase* phase = nullptr)
        : path_(std::move(path)), phase_(phase) {}
    const std::string& Path() const { return path_; }

    // A text value as the profile functions give it (blanks around it and one pair of
    // enclosing quotes dropped, up to a NUL); `fallback` when the key is absent, as they give it
    // back (trailing spaces and one pair of enclosing quotes dropped).
    std::string ReadString(const char* section, const char* key, const char* fallback) const;
    // An integer value; `fallback` when the key is absent or not an integer.
    int ReadInteger(const char* section, const char* key, int fallback) const;
    // Any integer other than 0 is true; `fallback` when absent or not an integer.
    bool ReadBool(const char* section, const char* key, bool fallback) const;
    // Whether the key is in the section at all, whatever its value.
    bool ValueExists(const char* section, const char* key) const;

    // Inside a phase the write joins the phase. Otherwise each write holds the SettingsLock and
    // replaces the file in one step, every other line kept byte for byte. Writes fail with an
    // AddinError ("Unable to write to PATH") when the system refuses them; the file then keeps
    // what it had.
    void WriteString(const char* section, const char* key, const std::string& value);
    void WriteInteger(const char* section, const char* key, int value);
    void WriteBool(const char* section, const char* key, bool value);

  private:
    std::string path_;
    SettingsPhase* phase_;
};

} // namespace brimlore
