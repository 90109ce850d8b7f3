// The icon cache's files on disk, shared with every other IDE on the machine: replaced in one
// step (a uniquely named file beside them renamed over them) and read with read, write and delete
// sharing, each retried briefly while another program holds the file. What is kept, renewed or
// deleted is FaviconCache's to decide.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brimlore {

// Runs a cache file's change unless the download's owner has cancelled it, holding off the
// cancellation while it runs; answers what the change answered, false when it did not run.
using CacheChangeGate = std::function<bool(const std::function<bool()>& change)>;

// Replaces the cache file at `path` with `bytes` in one step; fails with an AddinError
// ("Unable to write PATH") when that cannot be done within the retries, leaving the old file
// whole and nothing beside it.
void ReplaceCacheFile(const std::string& path, const std::string& bytes);
// ReplaceCacheFile as one attempt that never waits: written; held by another program, when it
// is worth another attempt later; or failed for another reason (the last error says why).
enum class CacheWrite { kWritten, kHeld, kFailed };
CacheWrite TryReplaceCacheFile(const std::string& path, const std::string& bytes);
// The bytes of a cache file of at most kMaxIconFileBytes, opened with every sharing; nullopt
// when it is missing, larger, or still held without read sharing after the retries.
std::optional<std::string> ReadCacheFile(const std::string& path);

// A cache file as it was read to be judged: its bytes (nullopt when it is larger than
// kMaxIconFileBytes, which counts as a file that does not load as an icon), and the size and
// last-write time it had then.
struct JudgedCacheFile {
    std::optional<std::string> bytes;
    uint64_t size = 0, writeTime = 0;
};
// The cache file opened with every sharing; nullopt when it is missing or still held without
// read sharing after the retries.
std::optional<JudgedCacheFile> OpenCacheFile(const std::string& path);
// One attempt at the cache file, without waiting: read into `read`, missing, or held by
// another program (or changing while it was read), when it is worth another attempt later.
enum class CacheFileState { kRead, kMissing, kHeld };
CacheFileState TryCacheFile(const std::string& path, JudgedCacheFile& read);
// Deletes a cache file judged damaged, under the settings lock and only when it is still the
// file judged (the same size and last-write time): another IDE's new file renamed into place
// meanwhile stays. The delete passes `gate` (none: it runs) inside the lock. Answers whether
// the file went; a failure is traced.
bool DeleteDamagedCacheFile(const std::string& path, const JudgedCacheFile& judged,
                            const CacheChangeGate& gate = {});

} // namespace brimlore
