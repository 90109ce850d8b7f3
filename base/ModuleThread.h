// Threads of the add-in's own: each holds a reference on the module whose code it runs, so that
// the code stays mapped however early the IDE unloads the library, and gives it back as it ends
// (FreeLibraryAndExitThread). What a thread shares with its starter it shares through objects
// that both hold a reference to; nothing it uses may belong to the starter alone.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>
#include <functional>
#include <memory>

namespace brimlore {

// Runs `work` on a new thread of this kind; false when no thread could be started (then `work`
// has not run). Whatever `work` throws ends the thread quietly. `stackBytes` (0: the module's
// default) is what the thread's stack reserves; `threadId` (optional) receives the thread's id.
bool StartModuleThread(std::function<void()> work, SIZE_T stackBytes = 0,
                       DWORD* threadId = nullptr);

// A manual-reset event that several threads share.
class SharedEvent {
  public:
    SharedEvent() : handle_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    HANDLE get() const { return handle_.get(); }
    void Set() const { ::SetEvent(handle_.get()); }
    bool IsSet() const { return ::WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0; }

  private:
    UniqueKernelHandle handle_;
};

// A slim lock held for a scope.
class SlimLock {
  public:
    explicit SlimLock(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~SlimLock() { ::ReleaseSRWLockExclusive(&lock_); }
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

  private:
    SRWLOCK& lock_;
};

// Milliseconds left until `deadline` (a GetTickCount64 value), 0 once it has passed.
inline DWORD MsUntil(ULONGLONG deadline) {
    ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

} // namespace brimlore
