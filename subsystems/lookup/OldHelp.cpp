#include "OldHelp.h"
#include "base/Helpers.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/SettingsFile.h"
#include "HelpFileDialog.h"

#include <windows.h>

namespace brimlore {

std::string ViewerParameters(const std::string& topic, const std::string& helpFile) {
    std::string path = TrimBlanks(helpFile);
    if (path.find(' ') != std::string::npos) path = "\"" + path + "\"";
    std::string keyword = TrimBlanks(topic);
    return (keyword.empty() ? "" : "-k " + keyword + " ") + path;
}

void RunOldHelpLookup(HelpViewer& viewer, const std::function<std::string()>& captureTopic) {
    std::string fallback = GetDefaultHelpFile();
    std::string helpFile;
    {
        SettingsFile settings(GetSettingsFile());
        helpFile = settings.ReadString("Help", "FileName", "~");
        if ((helpFile == "~" || !FileExists(helpFile)) && FileExists(fallback)) {
            helpFile = fallback;
            settings.WriteString("Help", "FileName", helpFile);
        }
    }
    if (!FileExists(helpFile)) {
        std::string chosen;
        if (AskForHelpFile(helpFile, chosen)) {
            helpFile = chosen;
            SettingsFile(GetSettingsFile()).WriteString("Help", "FileName", helpFile);
        }
    }
    if (!FileExists(helpFile)) return;
    std::string parameters = ViewerParameters(captureTopic(), helpFile);
    viewer.Close();
    viewer.Start(parameters);
}

} // namespace brimlore
