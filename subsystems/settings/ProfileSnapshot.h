// A settings file read once and answered from memory as the profile functions answer it: every
// profile read opens the file and, on Windows, reads and parses all of it again, which a start
// that reads some sixty keys would otherwise pay sixty times.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brimlore {

class ProfileSnapshot {
  public:
    // The file at `path` as it is now; an absent file is an empty one. nullopt when the file
    // cannot be read, or holds text the profile functions read as Unicode (a byte-order mark).
    static std::optional<ProfileSnapshot> Of(const std::string& path);
    // The same from the file's bytes, in the system code page.
    static std::optional<ProfileSnapshot> FromBytes(const std::string& bytes);

    // What GetPrivateProfileStringA answers for the key (blanks around the value and one pair
    // of enclosing quotes dropped; `fallback`, its trailing spaces and enclosing quotes dropped,
    // when the key is absent or has no "="). nullopt for names the snapshot does not answer
    // (empty, beyond ASCII, or with blanks around them): ask the profile functions.
    std::optional<std::string> Read(const char* section, const char* key,
                                    const char* fallback) const;
    // Whether the profile functions list the key among the section's keys (a line with "=",
    // not a comment); nullopt as for Read.
    std::optional<bool> Lists(const char* section, const char* key) const;

  private:
    struct Key {
        std::wstring name;
        std::optional<std::wstring> value; // none: a line without "="
    };
    struct Section {
        std::wstring name;
        std::vector<Key> keys;
    };
    const Section* Find(const char* section) const;

    std::vector<Section> sections_; // in file order; the first has no name (lines before any)
};

} // namespace brimlore
