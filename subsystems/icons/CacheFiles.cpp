#include "CacheFiles.h"
#include "IconFile.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/SettingsLock.h"

#include <windows.h>

namespace brimlore {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One attempt to open a cache file for reading, with every sharing.
bool OpenShared(const std::string& path, UniqueFile& file) {
    file.reset(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

std::optional<JudgedCacheFile> ReadJudged(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
    JudgedCacheFile read;
    read.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    read.writeTime = FileTimeTicks(info.ftLastWriteTime);
    if (read.size <= kMaxIconFileBytes) {
        read.bytes = ReadOpenFile(file, kMaxIconFileBytes);
        if (!read.bytes) return std::nullopt; // it changed while it was read
    }
    return read;
}

} // namespace

void ReplaceCacheFile(const std::string& path, const std::string& bytes) {
    if (!ReplaceSharedFile(path, bytes)) throw AddinError("Unable to write " + path);
}

CacheWrite TryReplaceCacheFile(const std::string& path, const std::string& bytes) {
    ReplaceOptions once;
    once.singleAttempt = true;
    if (ReplaceSharedFile(path, bytes, once)) return CacheWrite::kWritten;
    return HeldElsewhere(::GetLastError()) ? CacheWrite::kHeld : CacheWrite::kFailed;
}

std::optional<JudgedCacheFile> OpenCacheFile(const std::string& path) {
    UniqueFile file;
    if (!RetriedWhileHeld([&] { return OpenShared(path, file); })) return std::nullopt;
    return ReadJudged(file.get());
}

CacheFileState TryCacheFile(const std::string& path, JudgedCacheFile& read) {
    UniqueFile file;
    if (!OpenShared(path, file)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return CacheFileState::kMissing;
        return HeldElsewhere(error) ? CacheFileState::kHeld : CacheFileState::kMissing;
    }
    std::optional<JudgedCacheFile> judged = ReadJudged(file.get());
    if (!judged) return CacheFileState::kHeld; // changing under the read: tried again
    read = std::move(*judged);
    return CacheFileState::kRead;
}

std::optional<std::string> ReadCacheFile(const std::string& path) {
    std::optional<JudgedCacheFile> read = OpenCacheFile(path);
    if (!read) return std::nullopt;
    return read->bytes;
}

bool DeleteDamagedCacheFile(const std::string& path, const JudgedCacheFile& judged,
                            const CacheChangeGate& gate) {
    try {
        // Another IDE's fresh file renamed into place meanwhile is not the file judged.
        SettingsLock lock(path);
        auto remove = [&]() -> bool {
            WIN32_FILE_ATTRIBUTE_DATA now{};
            if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &now)) return false;
            const uint64_t size = static_cast<uint64_t>(now.nFileSizeHigh) << 32 | now.nFileSizeLow;
            if (size != judged.size || FileTimeTicks(now.ftLastWriteTime) != judged.writeTime)
                return false;
            return ::DeleteFileA(path.c_str()) != 0; // when this fails, the file is kept
        };
        return gate ? gate(remove) : remove();
    } catch (...) {
        TraceCaughtException("favicon cache, damaged file");
        return false;
    }
}

} // namespace brimlore
