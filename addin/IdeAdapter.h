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

// True when the IDE is up for windows of the add-in's own: its main window (a top-level window
// of class kIdeMainWindowClass) exists and its splash screen (a top-level kIdeFormClass titled
// kIdeSplashScreenTitle) does not, both among this process's windows: another IDE's windows
// say nothing about this one.
bool IsIdeReady();

// Compares two names as the IDE compares component names: letters without regard to case,
// "&" marks skipped.
bool SameMenuName(const char* a, const char* b);

} // namespace brimlore
