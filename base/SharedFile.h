// Files the add-in shares with every other program on the machine (the settings file, the icon
// cache): the icons replaced whole in one step, the settings written into the file itself under
// a journal, and what writers ended midway left beside them swept away or put back.
#pragma once

#include <windows.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlore {

// How long a file that another program holds is tried again, in all, and the pause between tries.
inline constexpr DWORD kHeldRetryMs = 250, kHeldRetryStepMs = 10;

// Whether a failed open or rename's error says that another program holds the file.
bool HeldElsewhere(DWORD error);

// Runs `attempt` until it succeeds, fails for another reason than a file held elsewhere, or
// kHeldRetryMs have passed; answers whether it succeeded, the last error as the last attempt
// left it.
bool RetriedWhileHeld(const std::function<bool()>& attempt);

// The moments of a replace, named for tests that stop or fail a write at one of them: the copy
// written beside the file, the copy flushed and read back whole, the copy renamed over the file
// (or, for a file held without delete sharing, its bytes written into it).
enum class ReplaceStep { Copied, Flushed, Renamed };

struct ReplaceOptions {
    // One rename, never retried nor waited for: a file held elsewhere answers false at once,
    // the rename's error left as the last error (for a caller on the IDE's main thread, which
    // hands the write to a worker then).
    bool singleAttempt = false;
    // Called at each step (tests); it may throw as the step would fail, or end the process.
    std::function<void(ReplaceStep)> step;
};

// Replaces the file at `path` (a link: its target) with `bytes`: a copy of its own beside the
// file (CopyNameBeside), flushed and read back whole (a short write is a failed write), renamed
// over the file, retried for about 250 ms while another program holds the file (a rename refused
// for want of rights is not). A read-only file is refused. Answers false,
// the file as it was and nothing left beside it, when that cannot be done; the thread's last
// error then says why.
bool ReplaceSharedFile(const std::string& path, const std::string& bytes,
                       const ReplaceOptions& options = {});

// The file a symbolic link at `path` leads to (followed to its end); `path` itself when it is
// no link or cannot be followed.
std::string LinkTarget(const std::string& path);

// The moments of a write in place: the file held (others may read it, nobody else may write
// it), its old bytes in a journal beside it (flushed), the new bytes half written, the new
// bytes written and flushed (the journal still there), the journal gone.
enum class InPlaceStep { Held, Journaled, HalfWritten, Written, Done };

enum class InPlaceResult {
    Written,   // the file holds the bytes decided
    Unchanged, // nothing was to be written
    Failed,    // the file could not be written and holds what it had; the last error says why
};

// What to write into a file, decided from the bytes it holds: nullopt for nothing.
using InPlaceDecision = std::function<std::optional<std::string>(const std::string& now)>;

// Writes into the file at `path` itself (made when missing) the bytes that `decide` answers for
// what it holds, as the profile functions write it, so that it stays the file it was: a link
// and its target, every name of the file, its attributes, owner, security and creation time.
// From the read that `decide` judges to the end the file is held so that nobody else can write
// it (others may read it): a save of another program waits until the new bytes stand and is
// never undone. The old bytes stand in a flushed journal beside the file
// ("FILE.PID.TID.N.journal") until the new ones are flushed and read back whole; a write cut
// short puts the old bytes back. `step` is called at each moment (tests); it may throw as the
// step would fail, or end the process; so may `decide`.
InPlaceResult WriteSharedFileInPlace(const std::string& path, const InPlaceDecision& decide,
                                     const std::function<void(InPlaceStep)>& step = {});

// Puts back the file at `path` whole from the journal of a writer that ended midway (no process
// of its id runs): the file then holds its old bytes, and the journal goes. A journal whose
// writer runs stays. Call it under the lock that the writers hold, before reading the file.
void RestoreInterruptedWrite(const std::string& path);

// "FILE.PID.TID.N.new": a name beside `path` that no other writer picks, N new for every copy
// the process makes (so that no cache of the system takes a copy for an earlier one).
std::string CopyNameBeside(const std::string& path);

// Removes, in `folder` (ending in "\"), the copies of the files named `names` that
// ReplaceSharedFile and earlier versions of it left: "FILE.new", "FILE.PID.TID.N.new" and
// "FILE.PID-TID-N.new" (hexadecimal). A copy goes once its writer is gone (no process of its
// id runs) or it is older than a minute; a copy a running writer may still be writing stays.
// Files go always, folders only when empty. Call it under the lock that the writers hold.
void RemoveLeftoverCopies(const std::string& folder, const std::vector<std::string>& names);

} // namespace brimlore
