// Files the add-in shares with every other program on the machine (the settings file, the icon
// cache): replaced whole in one step, and the copies that writers ended before their rename left
// beside them swept away.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brimlore {

// The moments of a replace, named for tests that stop or fail a write at one of them: the copy
// written beside the file, the copy flushed and read back whole, the copy renamed over the file
// (or, for a file held without delete sharing, its bytes written into it).
enum class ReplaceStep { Copied, Flushed, Renamed };

struct ReplaceOptions {
    // When the file is still held without delete sharing after the retries of the rename, its
    // bytes are written into the file itself, as the profile functions write it; a write cut
    // short there puts the old bytes back.
    bool inPlaceWhenHeld = false;
    // One rename, never retried nor waited for: a file held elsewhere answers false at once,
    // the rename's error left as the last error (for a caller on the IDE's main thread, which
    // hands the write to a worker then).
    bool singleAttempt = false;
    // Called at each step (tests); it may throw as the step would fail, or end the process.
    std::function<void(ReplaceStep)> step;
};

// Replaces the file at `path` (a link: its target) with `bytes`: a copy of its own beside the
// file (CopyNameBeside), flushed and read back whole (a short write is a failed write), renamed
// over the file, retried for about 250 ms while another program holds the file. A read-only
// file is refused. Answers false,
// the file as it was and nothing left beside it, when that cannot be done; the thread's last
// error then says why.
bool ReplaceSharedFile(const std::string& path, const std::string& bytes,
                       const ReplaceOptions& options = {});

// The file a symbolic link at `path` leads to (followed to its end); `path` itself when it is
// no link or cannot be followed.
std::string LinkTarget(const std::string& path);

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
