/*
 * Pairs one wait on a named mutex with one release; all paths share that mutex, the path only
 * wording the error.
 */
#include "SettingsLock.h"
#include "base/Errors.h"

namespace brimlore {

namespace {

constexpr char kLockName[] = "Brimlore.Settings";
constexpr DWORD kLockWait = 10000; // ms

} // namespace

SettingsLock::SettingsLock(const std::string& path)
    : mutex_(::CreateMutexA(nullptr, FALSE, kLockName)) {
    DWORD waited = mutex_ ? ::WaitForSingleObject(mutex_.get(), kLockWait) : WAIT_FAILED;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) // abandoned: its owner ended
        throw AddinError("Unable to write to " + path);
}

// Never runs when the constructor threw, so the mutex is owned here; its handle closes afterwards.
SettingsLock::~SettingsLock() {
    ::ReleaseMutex(mutex_.get());
}

} // namespace brimlore
