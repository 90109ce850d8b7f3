// The add-in's view of the IDE: its published services object and the queries on it.
#pragma once

#include "base/Errors.h"
#include "base/UniqueHandle.h"
#include "ideapi/Query.h"
#include "ideapi/ToolsApi.h"

#include <string>

namespace brimlore {

// The services object that the IDE's main program publishes to its libraries, or nullptr.
IBorlandIDEServices* BorlandIDEServices();

// The top-level item of the IDE's main menu whose name is "HelpMenu", ignoring case and "&"
// marks; empty when the menu has none.
ComPtr<IMenuItem> FindHelpMenu(IBorlandIDEServices* services);

// Picture `index` of the IDE's main-menu image list, for the caller to own; nullptr when it
// cannot be had.
HICON MainMenuPicture(IBorlandIDEServices* services, int index);

// Compares two names as the IDE compares component names: letters without regard to case,
// "&" marks skipped.
bool SameMenuName(const char* a, const char* b);

} // namespace brimlore
