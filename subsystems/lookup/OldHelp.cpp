#include "OldHelp.h"
#include "HelpFileDialog.h"
#include "base/Helpers.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/SettingsFile.h"

#include <windows.h>

namespace brimlore {

std::string ViewerParameters(const std::string& topic, const std::string& helpFile) {
    std::string path = TrimBlanks(helpFile);
    if (path.find(' ') != std::string::npos) path = "\"" + path + "\"";
    // A double quote in the keyword would open or close a quoted argument and swallow the path.
    std::string keyword = topic;
    std::erase(keyword, '"');
    keyword = TrimBlanks(keyword);
    return (keyword.empty() ? "" : "-k " + keyword + " ") + path;
}

void RunOldHelpLookup(SettingsFile& settings, HelpViewer& viewer,
                      const std::function<std::string()>& captureTopic,
                      const std::function<bool()>& stillLoaded,
                      const MenuPictureSource& menuPicture) {
    std::string fallback = GetDefaultHelpFile();
    std::string helpFile = settings.ReadString("Help", "FileName", "~");
    if ((helpFile == "~" || !FileExists(helpFile)) && FileExists(fallback)) {
        helpFile = fallback;
        settings.WriteString("Help", "FileName", helpFile);
    }
    if (!FileExists(helpFile)) {
        std::string chosen;
        bool accepted = AskForHelpFile(helpFile, chosen, menuPicture);
        if (!stillLoaded()) return; // unloaded while the dialog was open: nothing more to do
        if (accepted) {
            helpFile = chosen;
            settings.WriteString("Help", "FileName", helpFile);
        }
    }
    if (!FileExists(helpFile)) return;
    std::string parameters = ViewerParameters(captureTopic(), helpFile);
    viewer.Close();
    viewer.Start(parameters);
}

} // namespace brimlore
