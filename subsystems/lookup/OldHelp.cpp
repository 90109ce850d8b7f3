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
    // A double quote in the keyword would open or close a quoted argument and swallow the path;
    // a NUL would end the command line before it. Control characters go with them, and the
    // keyword is cut to the length an index keyword can have, so that the path is always the
    // command line's last argument, whatever the topic.
    std::string keyword;
    for (char c : topic)
        if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') keyword += c;
    keyword = TrimBlanks(keyword);
    if (keyword.size() > kMaxViewerKeyword)
        keyword = TrimBlanks(keyword.substr(0, kMaxViewerKeyword));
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
