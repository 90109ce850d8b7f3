// What the system's profile functions answer about one snapshot of a settings file's bytes, so
// that a start decides from one reading exactly as the later lookups will read the file.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace brimlore {

// The snapshot stands in a private copy of its own in the temporary folder. Each section asked
// about is taken once from that copy (the section's lines as the functions read them: which of
// two sections of the name, in which encoding, what ends a line), into a small file of the
// sections asked so far, which the reads of single keys are then asked of: a few calls on the
// whole snapshot however many keys are read, as the functions read the file anew at each call.
// A small snapshot is asked directly.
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
    std::string whole_;        // the private copy of the snapshot
    std::string sections_;     // the small file of the sections asked
    std::string sectionsText_; // its text
    std::set<std::string> asked_;
    bool direct_;
};

// A private file of `bytes` in the temporary folder under a name that no other writer picks;
// "" when it cannot be made. The files that ended processes left there go first.
std::string PrivateFileOf(const std::string& bytes);

} // namespace brimlore
