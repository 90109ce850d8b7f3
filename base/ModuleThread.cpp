#include "ModuleThread.h"
#include "Diagnostics.h"

#include <memory>

namespace brimlore {

namespace {

struct Start {
    std::function<void()> work;
    HMODULE module;
};

DWORD WINAPI ThreadMain(void* parameter) {
    auto start = static_cast<Start*>(parameter);
    HMODULE module = start->module;
    try {
        start->work();
    } catch (...) {
        TraceCaughtException("module thread");
        // Nothing may leave a thread; its work reports through what it shares.
    }
    delete start; // the work's captures go while the code is still held
    ::FreeLibraryAndExitThread(module, 0);
}

} // namespace

bool StartModuleThread(std::function<void()> work, SIZE_T stackBytes, DWORD* threadId) {
    HMODULE module = nullptr;
    // A reference of the thread's own on the module that holds this code; it goes back here
    // unless the thread has started with it, also when something on the way throws.
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCSTR>(&ThreadMain), &module))
        return false;
    UniqueModule reference(module);
    auto start = std::make_unique<Start>(Start{std::move(work), module});
    UniqueKernelHandle thread(::CreateThread(nullptr, stackBytes, ThreadMain, start.get(),
                                             stackBytes ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0,
                                             threadId));
    if (!thread) return false;
    start.release(); // the thread's now, and so is the reference
    reference.release();
    return true; // the thread runs on without its handle
}

} // namespace brimlore
