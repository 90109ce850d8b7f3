// The settings file: an INI file read and written through the Windows profile functions. A write
// on its own goes straight to the file; construction's settings phase collects its writes and
// puts them in place in one step, and reads the file once (SettingsBatch). Nothing else is kept
// in memory here.
#pragma once

#include "ProfileSnapshot.h"
#include "base/UniqueHandle.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Replaces the file at `path` with `bytes` in one step (a copy of its own beside the file, renamed
// over the old one), so that a failure leaves the old file whole; fails with "Unable to write to
// PATH".
void ReplaceWholeFile(const std::string& path, const std::string& bytes);

// The moments of a settings write, named for tests that fail or stop a write at one of them: the
// working copy made, a key written to it, the comment lines added, the copy flushed, its check
// passed, the copy renamed over the file.
enum class WriteStep { Copied, Written, Commented, Flushed, Checked, Renamed };

// Writes to the settings file collected and put in place in one step: Commit makes a copy of the
// file beside it under a name of its own, writes the keys to it through the profile functions,
// and renames it over the file once it is known to hold every line of the file. The file changes
// only at that rename, so a process that ends at any moment leaves the old file or the whole new
// one, and at most a copy that RemoveLeftoverCopies takes away. Commit runs under the
// SettingsLock.
class WriteBatch {
  public:
    // Called at each step of Commit with the number of keys written to the copy so far (tests);
    // it may throw as the step would fail, or end the process.
    using StepHook = std::function<void(WriteStep, int writes)>;
    // Edits the whole text of the copy before it is flushed: answers the new bytes, or nullopt to
    // leave them.
    using TextEdit = std::function<std::optional<std::string>(const std::string& bytes)>;

    explicit WriteBatch(std::string path, StepHook step = {})
        : path_(std::move(path)), step_(std::move(step)) {}
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Collects a write. The first one fails with "Unable to write to PATH" when the file cannot
    // be written (read-only, refused), as a write of its own would.
    void Write(const char* section, const char* key, const std::string& value);
    // The value written last to the key, as a read through the profile functions gives it;
    // nullptr when the key was not written.
    const std::string* Written(const char* section, const char* key) const;
    int Writes() const { return static_cast<int>(writes_.size()); }
    // Puts what was collected in place: the copy, the keys written to it (a section new to the
    // file in one write), `lastEdit` on its text (a failure there is traced and the keys are
    // written all the same), then one flush, one check, one rename. Nothing collected: nothing
    // happens. Runs once; later calls do nothing. Fails with "Unable to write to PATH", the file
    // keeping what it had.
    void Commit(const TextEdit& lastEdit = {});

  private:
    struct Entry {
        std::string section, key, value, read;
    };
    void Step(WriteStep step, int writes) const;
    // The steps of Commit on the working copy `copy`. WriteInto writes the batch (throws when
    // a write fails) and answers the number of writes; EditLast runs the last edit, a failure of
    // it traced, and answers false only when the copy no longer holds the keys;
    // CopyKeepsTheFile checks that the copy holds the file's lines with the written keys.
    int WriteInto(const std::string& copy) const;
    static bool WriteWhole(const std::string& copy, const std::vector<const Entry*>& group,
                           std::vector<std::string> entries);
    static bool WriteKeyByKey(const std::string& copy, const std::vector<const Entry*>& group);
    bool EditLast(const std::string& copy, const TextEdit& lastEdit, int written) const;
    bool CopyKeepsTheFile(const std::string& copy) const;
    std::string path_;
    StepHook step_;
    std::vector<Entry> writes_;
    bool done_ = false;
};

// Construction's settings phase as one write: while a batch lives, every SettingsFile of its
// path on the thread that made it collects its writes in the batch and reads what the batch
// wrote, other keys as the file was at the batch's first read (ProfileSnapshot), and Commit puts
// everything in place in one step. One batch at a time.
class SettingsBatch {
  public:
    explicit SettingsBatch(std::string path, WriteBatch::StepHook step = {});
    ~SettingsBatch(); // uncommitted: nothing reaches the file
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;

    // Under the SettingsLock; see WriteBatch::Commit. Afterwards reads and writes go to the
    // file again.
    void Commit(const WriteBatch::TextEdit& lastEdit = {});
    int Writes() const { return writes_.Writes(); }

    // The batch that takes the writes of `path` on this thread; nullptr when none.
    static WriteBatch* For(const std::string& path);
    // What that batch's reads of keys it has not written answer from: the file as it was at the
    // batch's first read; nullptr when there is no batch or the profile functions answer.
    static const ProfileSnapshot* SnapshotFor(const std::string& path);

  private:
    void Leave();
    WriteBatch writes_;
    std::optional<std::optional<ProfileSnapshot>> snapshot_; // outer: taken yet
    std::string path_;
    DWORD thread_;
};

// Removes the working copies that writers ended before their rename left beside `path` (files;
// folders only when empty). Call it under the SettingsLock, when no copy can be in use.
void RemoveLeftoverCopies(const std::string& path);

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

    // Inside a SettingsBatch of this path the write joins the batch (and reads see it). Otherwise
    // each write holds the SettingsLock and replaces the file in one step once the new file is
    // known to hold everything the old one did. Writes fail with an AddinError ("Unable to write to
    // PATH") when the system refuses them; the file then keeps what it had.
    void WriteString(const char* section, const char* key, const std::string& value);
    void WriteInteger(const char* section, const char* key, int value);
    void WriteBool(const char* section, const char* key, bool value);

  private:
    std::string path_;
};

} // namespace brimlore
