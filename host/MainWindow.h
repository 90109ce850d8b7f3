// The IDE's main window (class "TAppBuilder"): the menu bar drawn from the menu model, an
// editor showing the front-most unit, and the IDE's keyboard shortcut dispatch. Also the
// splash screen shown while libraries load.
#pragma once

#include "IdeServices.h"

#include <functional>

namespace host {

inline constexpr UINT WM_HOST_SCRIPT_STEP = WM_APP + 1;
inline constexpr UINT WM_HOST_MENU_CHANGED = WM_APP + 2;
inline constexpr UINT_PTR kScriptTimer = 1;

class MainWindow {
  public:
    explicit MainWindow(IdeServices* services) : services_(services) {}
    ~MainWindow();
    bool Create();
    HWND Handle() const { return hwnd_; }
    // Shows the front-most document, its cursor and its selection in the editor.
    void ShowFrontDocument();
    // Runs the menu entry whose shortcut a key message makes; true when one did.
    bool DispatchShortCut(const MSG& msg);
    // Follows the user's clicks and caret moves in the editor into the front-most document.
    void AfterMessage(const MSG& msg);
    // Script steps and script timers arrive here.
    std::function<void()> onScriptStep;

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void RebuildMenuBar();
    void TakeEditorSelection();
    HMENU BuildPopup(MenuItemImpl* item);

    IdeServices* services_;
    HWND hwnd_ = nullptr;
    HWND editor_ = nullptr;
    bool menuChangePosted_ = false;
    std::vector<ComPtr<MenuItemImpl>> commands_; // menu bar command id - kFirstCommand
};

// The splash screen: a top-level "TForm" titled "SplashScreen" that closes itself after `ms`.
void ShowSplashScreen(int ms);

} // namespace host
