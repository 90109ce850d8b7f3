// ide-host.exe: the IDE stand-in. Builds its menus and image list, shows the splash screen if
// asked, loads the wizard library, creates the main window and runs; in script mode it runs a
// command script instead of waiting for a user.
//
//   ide-host.exe [--addin FILE] [--splash MS] [--script FILE] [UNIT ...]
#include "AddinLoader.h"
#include "MainWindow.h"
#include "Script.h"
#include "base/FileDialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <ole2.h>

using namespace host;

namespace {

std::string BesideProgram(const char* name) {
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

void Usage() {
    std::fputs("usage: ide-host.exe [--addin FILE] [--splash MS] [--script FILE|-] [UNIT ...]\n",
               stderr);
}

// The host's own item named `name`, searched through the whole menu; nullptr when none.
MenuItemImpl* FindItem(MenuItemImpl* item, const char* name) {
    for (int i = 0; i < item->GetCount(); ++i) {
        MenuItemImpl* child = item->Child(i);
        if (lstrcmpA(child->GetName(), name) == 0) return child;
        if (MenuItemImpl* found = FindItem(child, name)) return found;
    }
    return nullptr;
}

void WireHostActions(IdeServices* services, MainWindow* window) {
    MainMenuImpl* menu = services->Menu();
    auto wire = [menu](const char* name, std::function<void()> action) {
        for (int t = 0; t < menu->GetCount(); ++t)
            if (MenuItemImpl* item = FindItem(menu->Top(t), name)) {
                item->SetHostAction(std::move(action));
                return item;
            }
        return static_cast<MenuItemImpl*>(nullptr);
    };
    MenuItemImpl* open = wire("FileOpenItem", [=] {
        std::optional<std::string> name = brimlore::AskForFileToOpen(
            window->Handle(), "Delphi units (*.pas)\0*.pas\0All files\0*.*\0", nullptr,
            OFN_FILEMUSTEXIST);
        if (name && services->Editors().Open(*name)) window->ShowFrontDocument();
    });
    if (open) open->SetImageIndex(MenuImagesImpl::kOpenPicture);
    wire("FileCloseItem", [=] { window->CloseFrontUnit(); });
    wire("FileExitItem", [=] { window->Exit(); });
    wire("EditCopyItem", [=] { window->CopySelection(); });
    wire("EditSelectAllItem", [=] { window->SelectAll(); });
    auto note = [=](const char* text) {
        return [=] { ::MessageBoxA(window->Handle(), text, "Delphi 2005 host", MB_OK); };
    };
    wire("HelpContentsItem", note("This stand-in IDE has no help of its own.\n\nThe Brimlore "
                                  "entries of the Help menu look up the word at the cursor."));
    wire("HelpDeveloperItem", note("This stand-in IDE opens no web pages of its own.\n\nThe "
                                   "web entries of the Help menu search for the word at the "
                                   "cursor."));
    wire("HelpAboutItem", note("Delphi 2005 host\n\nA stand-in for the Delphi 2005 IDE that "
                               "loads wizard libraries such as brimlore.dll."));
}

// What the command line asks for.
struct Options {
    std::string addin = BesideProgram("brimlore.dll");
    std::string scriptFile;
    int splashMs = -1; // no splash screen
    std::vector<std::string> units;
};

// False on an option the host does not know.
bool ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--addin" && i + 1 < argc)
            options.addin = argv[++i];
        else if (arg == "--splash" && i + 1 < argc)
            options.splashMs = std::atoi(argv[++i]);
        else if (arg == "--script" && i + 1 < argc)
            options.scriptFile = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            return false;
        else
            options.units.push_back(arg);
    }
    return true;
}

void OpenUnits(IdeServices& services, MainWindow& window, const std::vector<std::string>& units) {
    for (const std::string& unit : units)
        if (!services.Editors().Open(unit)) std::fprintf(stderr, "cannot open %s\n", unit.c_str());
    window.ShowFrontDocument();
}

// Starts the script; the main window steps it from its loop.
std::unique_ptr<Script> StartScript(IdeServices& services, AddinLoader& loader, MainWindow& window,
                                    const std::vector<std::string>& lines) {
    auto script = std::make_unique<Script>(&services, &loader, &window, lines);
    window.onScriptStep = [step = script.get()] { step->Step(); };
    script->Start();
    return script;
}

void RunMessageLoop(MainWindow& window) {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (window.DispatchShortCut(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
        window.AfterMessage(msg);
    }
}

// The add-in goes first, while the windows it may own are still there; its code stays mapped
// until the menu no longer holds any of its handlers.
void ShutDown(std::unique_ptr<AddinLoader> loader, std::unique_ptr<MainWindow> window,
              ComPtr<IdeServices> services) {
    loader->Unload();
    window.reset();
    services->Shutdown();
    loader->FreeLibrary();
    BorlandIDEServices = nullptr;
    services.reset();
    ::OleUninitialize();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, options)) return Usage(), 2;
    std::vector<std::string> lines;
    if (!options.scriptFile.empty() && !ReadScript(options.scriptFile, lines)) {
        std::fprintf(stderr, "cannot read script %s\n", options.scriptFile.c_str());
        return 2;
    }

    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    auto services = Make<IdeServices>(MakeStandardMenu());
    BorlandIDEServices = services.get();
    if (options.splashMs >= 0) ShowSplashScreen(options.splashMs);

    auto loader = std::make_unique<AddinLoader>(services.get());
    loader->Load(options.addin);

    auto window = std::make_unique<MainWindow>(services.get());
    if (!window->Create()) return std::fputs("cannot create the main window\n", stderr), 1;
    WireHostActions(services.get(), window.get());
    OpenUnits(*services.get(), *window, options.units);

    std::unique_ptr<Script> script;
    if (!options.scriptFile.empty()) script = StartScript(*services.get(), *loader, *window, lines);
    RunMessageLoop(*window);
    ShutDown(std::move(loader), std::move(window), std::move(services));
    return script ? script->ExitCode() : 0;
}
