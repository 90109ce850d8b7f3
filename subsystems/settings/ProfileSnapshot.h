// What the system's profile functions answer about one snapshot of a settings file's bytes, so
// that a start decides from one reading exactly as the later lookups will read the file.
#pragma once

#include <windows.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brimlore {

// The snapshot stands in a private copy of its own in the temporary folder. Each section asked
// about is listed once by the functions (the section's lines as they read them: which of two
// sections of the name, in which encoding, what ends a line). A key on a plain line of its own
// there ("Name=value": a name and a value in printable ASCII, neither with blanks or quotes at
// its ends, and no other line of the name) is what the listing shows; every other key is asked
// of the functions by itself. A small snapshot is asked directly, also whether it has the
// section at all; a large one through a small file of its sections asked so far, as the
// functions read the whole file anew at each call. So a start makes a few calls per section,
// not one per key.
class ProfileSnapshot {
  public:
    explicit ProfileSnapshot(const std::string& bytes);
    ~ProfileSnapshot();
    ProfileSnapshot(const ProfileSnapshot&) = delete;
    ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

    // False when no private copy could be made (no temporary folder, a full disk).
    bool Usable() const { return !whole_.empty(); }
    // The key as a read of the profile functions gives it; nullopt when they find no such key.
    std::optional<std::string> Value(const std::string& section, const std::string& key);

  private:
    // The section's lines as the functions list them, each "name=value" or a line without "=".
    const std::vector<std::string>& Lines(const std::string& section);
    // Whether the functions know no section of the name (asked of a small snapshot only).
    bool LacksSection(const std::string& section);
    std::optional<std::string> AskedAlone(const std::string& section, const std::string& key);

    std::string whole_;        // the private copy of the snapshot
    std::string sections_;     // the small file of the sections asked
    std::string sectionsText_; // its text
    std::map<std::string, std::vector<std::string>> lines_;
    std::set<std::string> sectionsInFile_;
    std::optional<std::vector<std::string>> sectionNames_;
    bool namesPlain_ = true; // every section name of the snapshot Plain
    bool direct_;
};

// What a profile call that fills a buffer answers, the buffer grown until the answer fits:
// `call` fills the buffer it is given and answers the characters written; an answer within
// `slack` of the buffer's end may have been cut short. Two NULs follow the answer.
std::vector<char> ProfileAnswer(const std::function<DWORD(char*, DWORD)>& call, DWORD slack);

// A private file of `bytes` in the temporary folder under a name that no other writer picks;
// "" when it cannot be made. The files that ended processes left there go first.
std::string PrivateFileOf(const std::string& bytes);

} // namespace brimlore
