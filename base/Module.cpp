/*
 * Finds the module that contains this code and gives access to resources in place, without copying
 * them.
 */
#include "Module.h"

namespace brimlore {

HMODULE AddinModule() {
    // Looked up by this function's own address; the reference count stays unchanged, so callers
    // must not free the handle.
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&AddinModule), &module);
    return module;
}

std::string_view ResourceBytes(HMODULE module, const char* name, const char* type) {
    // A null from one step skips the next.
    HRSRC found = module ? ::FindResourceA(module, name, type) : nullptr;
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    auto data = static_cast<const char*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!data) return {};
    return {data, ::SizeofResource(module, found)};
}

} // namespace brimlore
