// The add-in's view of the IDE: its published services object and the queries on it.
#pragma once

#include "ideapi/ToolsApi.h"
#include "base/Errors.h"
#include "base/UniqueHandle.h"

#include <string>

namespace brimlore {

// The services object that the IDE's main program publishes to its libraries, or nullptr.
IBorlandIDEServices* BorlandIDEServices();

// An interface of `object`; refused queries fail with the interface-cast error.
template <typename T> ComPtr<T> Supports(IUnknown* object, const GUID& iid) {
    ComPtr<T> out;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.put()))) || !out)
        throw InterfaceNotSupported();
    return out;
}

// The top-level item of the IDE's main menu whose name is "HelpMenu", ignoring case and "&"
// marks; empty when the menu has none.
ComPtr<IMenuItem> FindHelpMenu(IBorlandIDEServices* services);

// Compares two names as the IDE compares component names: letters without regard to case,
// "&" marks skipped.
bool SameMenuName(const char* a, const char* b);

} // namespace brimlore
