#include "ModuleThread.h"
#include "Diagnostics.h"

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

bool StartModuleThread(std::function<void()> work) {
    HMODULE module = nullptr;
    // A reference of the thread's own on the module that holds this code.
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCSTR>(&ThreadMain), &module))
        return false;
    auto start = new Start{std::move(work), module};
    UniqueKernelHandle thread(::CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr));
    if (!thread) {
        delete start;
        ::FreeLibrary(module);
        return false;
    }
    return true; // the thread runs on without its handle
}

} // namespace brimlore
