// Where the add-in keeps and finds its files: the settings folder under the application-data
// folder common to all users (one settings file and icon cache for every user and IDE process),
// the default old help file from Delphi 7's registry entries, and the WinHelp viewer.
#pragma once

#include <string>

namespace brimlore {

// The path of a shell folder (a CSIDL value), possibly empty. Falls back on shfolder.dll.
std::string GetShellFolder(int folderId);
// "<common application data>\Vexamo\Brimlore\"; with `create`, every missing level is made
// (a failure to create is not reported).
std::string GetSettingsFolder(bool create);
// Creates every missing level of `folder` (with "\" at the end); failures are not reported.
void CreateFolderLevels(const std::string& folder);
// The settings file of `folder` (with "\" at the end): the folder followed by "Brimlore.ini".
std::string SettingsFileIn(const std::string& folder);
// SettingsFileIn(GetSettingsFolder(true)).
std::string GetSettingsFile();
// Delphi 7's "RootDir" followed by "Help\d7.hlp", or "" without Delphi 7. A "RootDir" that is
// not text fails with an AddinError. The file's existence is not checked.
std::string GetDefaultHelpFile();
// The WinHelp viewer of the Windows folder, by its full path; "" when the folder is unknown.
std::string ViewerProgram();

} // namespace brimlore
