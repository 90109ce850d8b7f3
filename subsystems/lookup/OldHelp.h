// The old help lookup: the Delphi 7 WinHelp file opened in the WinHelp viewer at the index
// entry for the topic, after asking the user for the file when none can be found.
#pragma once

#include "HelpFileDialog.h"
#include "Shell.h"
#include "subsystems/settings/SettingsFile.h"

#include <functional>
#include <string>

namespace brimlore {

// The longest keyword the viewer is handed: the help index's keyword limit.
inline constexpr size_t kMaxViewerKeyword = 255;

// The viewer's command line: "-k TOPIC " when there is a topic (both trimmed, the topic without
// its double quotes, NULs and other control characters, and cut to kMaxViewerKeyword, so that
// the path stays the last argument), then the help file's path, quoted when it holds a space.
std::string ViewerParameters(const std::string& topic, const std::string& helpFile);

// Runs one lookup. `captureTopic` is called once, only when a help file exists. The viewer the
// previous lookup started is closed before a new one starts. When `stillLoaded` answers false
// after the dialog, the add-in was unloaded meanwhile and the lookup ends there, storing and
// starting nothing. The help-file dialog's buttons take their pictures from `menuPicture`.
void RunOldHelpLookup(SettingsFile& settings, HelpViewer& viewer,
                      const std::function<std::string()>& captureTopic,
                      const std::function<bool()>& stillLoaded,
                      const MenuPictureSource& menuPicture);

} // namespace brimlore
