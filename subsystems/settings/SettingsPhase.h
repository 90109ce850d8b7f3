// Construction's settings phase as one write: the phase decides from one reading of the file,
// collects its writes, and puts them in place in one step, over that same file only.
#pragma once

#include "ProfileSnapshot.h"
#include "ProfileText.h"
#include "SettingsFile.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlore {

// The moments of a commit, named for tests that fail or stop it at one of them: the commit begun
// with writes to make and nothing done yet, the comment lines added to the new text, the new text
// checked against the file, the file's old bytes in a journal beside it, the new bytes half
// written into the file, all of them written and flushed (the journal still there), the journal
// gone.
enum class WriteStep { Begun, Commented, Checked, Journaled, HalfWritten, Written, Done };

// The reads of a SettingsFile of the phase see one reading of the file (taken by Read) with
// the phase's writes over it; its writes are collected. What each key holds in the reading is
// what the system's profile functions answer for those bytes (asked of a private copy of them),
// so that the start and every later lookup act on the same values. A UTF-16 file without its
// byte-order mark is read, and written, with it: the one change besides the keys written, so
// that every reader sees what the user wrote.
//
// Commit, under the SettingsLock, puts the writes into the text of that reading, line by line,
// and judges the result on its bytes before it is put in place: every line not written stays
// byte for byte, and the profile functions read every key written as written and every key the
// phase read as before. It then writes the file in place (WriteSharedFileInPlace): the file
// stays the file it was (links, names, attributes, security), nobody else writes it between
// the compare and the end, and a process that ends at any moment leaves a journal from which
// the next reading puts the file back whole. When another program changed the file since the
// reading, the reading runs again on the file as it is then, under the hold, and its writes
// with it: a save made meanwhile is never undone, and the writes still go in.
class SettingsPhase {
  public:
    // Called at each step of Commit (tests); it may throw as the step would fail, or end the
    // process.
    using StepHook = std::function<void(WriteStep)>;
    // The reads and writes that make the phase's decisions; it may run more than once.
    using Reading = std::function<void(SettingsFile& settings)>;
    // An edit of the whole new text before it is checked (the comment lines).
    using TextEdit = std::function<void(ProfileText& text)>;

    explicit SettingsPhase(std::string path, StepHook step = {})
        : path_(std::move(path)), step_(std::move(step)) {}
    ~SettingsPhase();
    SettingsPhase(const SettingsPhase&) = delete;
    SettingsPhase& operator=(const SettingsPhase&) = delete;

    const std::string& Path() const { return path_; }
    // A SettingsFile whose reads and writes are the phase's.
    SettingsFile File() { return SettingsFile(path_, this); }

    // Takes a reading of the file and runs `reading` on it. Writes made outside a reading (the
    // quote window's LastDate) are kept as they are when the reading runs again.
    void Read(const Reading& reading);
    // Collects a write. The first one fails with "Unable to write to PATH" when the file cannot
    // be written (read-only, refused), as a write of its own would.
    void Write(const std::string& section, const std::string& key, const std::string& value);
    // The value of the key as a read gives it: the last write of it, or else the reading's;
    // nullopt when absent.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    bool Exists(const std::string& section, const std::string& key) const;
    int Writes() const { return static_cast<int>(readWrites_.size() + lateWrites_.size()); }

    // Puts the writes in place, `lastEdit` on the new text (a failure there is traced and the
    // keys are written all the same). Nothing to write: the file stays untouched. A new text
    // that would lose a line of the file or would not read back as written is traced
    // and nothing is written. Runs once; later calls do nothing. Fails with "Unable to
    // write to PATH" when the system refuses the write, the file keeping what it had.
    void Commit(const TextEdit& lastEdit = {});

  private:
    void Take(std::string bytes);
    void RunReading();
    void Step(WriteStep step) const;
    std::vector<ProfileWrite> AllWrites() const;
    // The key as the reading holds it, as the profile functions answer; nullopt when absent.
    std::optional<std::string> ReadingValue(const std::string& section,
                                            const std::string& key) const;
    // Whether the profile functions read `bytes` with every write as written and every key the
    // phase read as it read it.
    bool ReadsAsWritten(const std::string& bytes, const std::vector<ProfileWrite>& writes) const;

    std::string path_;
    StepHook step_;
    std::string bytes_; // the reading
    ProfileText text_;  // the reading's text, with its byte-order mark
    bool markDue_ = false;
    std::unique_ptr<ProfileSnapshot> snapshot_; // what the profile functions read in text_
    mutable std::map<std::pair<std::string, std::string>, std::optional<std::string>> answers_;
    Reading reading_;
    bool inReading_ = false;
    std::vector<ProfileWrite> readWrites_, lateWrites_; // of the reading, and the others
    bool done_ = false;
    bool committing_ = false; // the file held by the commit
};

// The step hook that construction's phase takes, process-wide: empty unless a test that stops
// a start at a moment of its commit sets it. Main thread only.
void SetConstructionStepHook(SettingsPhase::StepHook hook);
const SettingsPhase::StepHook& ConstructionStepHook();

// The names of the files the add-in writes into the settings folder: the settings file and the
// icon cache; RemoveLeftoverCopies takes their copies away.
std::vector<std::string> AddinFileNames();

} // namespace brimlore
