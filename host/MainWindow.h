// The IDE's main window (class "TAppBuilder"): the menu bar drawn from the menu model with the
// image list's pictures, a tab per open unit above the editor, a status bar with the cursor's
// line and column, and the IDE's keyboard shortcut dispatch. Also the splash screen shown while
// libraries load.
//
// The editor and the document model stay in step both ways: what the user does with the caret,
// the selection and the text goes into the front-most document, which is what add-ins read; what
// a script or the host does to the document is shown by ShowFrontDocument.
#pragma once

#include "IdeServices.h"

#include <functional>
#include <string>
#include <vector>

namespace host {

inline constexpr UINT WM_HOST_SCRIPT_STEP = WM_APP + 1;
inline constexpr UINT WM_HOST_MENU_CHANGED = WM_APP + 2;
inline constexpr UINT WM_HOST_SPLASH_CLOSED = WM_APP + 3; // posted to the splash screen's owner
inline constexpr UINT_PTR kScriptTimer = 1;
inline constexpr UINT_PTR kHeartbeatTimer = 2;
inline constexpr UINT kHeartbeatMs = 10;

// Text as the edit control wants it: every line break CR LF.
std::string WithCrLf(const std::string& text);
// The edit control's text (CR LF breaks) with the line breaks that `like` uses: those of its
// first break (CR LF, LF or CR), CR LF when it has none.
std::string InLineBreaksOf(const std::string& editText, const std::string& like);
// The cursor as the status bar shows it: "LINE: COL".
std::string PositionText(const OTAEditPos& pos);

class MainWindow {
  public:
    explicit MainWindow(IdeServices* services) : services_(services) {}
    ~MainWindow();
    bool Create();
    HWND Handle() const { return hwnd_; }
    // Shows the front-most document, its cursor and its selection in the editor, its tab and
    // its position in the status bar.
    void ShowFrontDocument();
    // Runs the menu entry whose shortcut a key message makes; true when one did.
    bool DispatchShortCut(const MSG& msg);
    // Follows the user's clicks, caret moves and selections in the editor into the front-most
    // document.
    void AfterMessage(const MSG& msg);
    // The status bar's texts from the left: position, "Modified" or "", the unit's path.
    std::vector<std::string> StatusTexts() const;
    // The Edit menu's actions on the editor.
    void CopySelection();
    void SelectAll();
    // The File menu's Close (Ctrl+F4): closes the front-most unit, after asking whether to save
    // it when it is modified; false when the user cancelled or the unit could not be saved.
    bool CloseFrontUnit();
    // File > Exit and the close box: asks about every modified unit, front-most first, then
    // ends the message loop; a cancel keeps the IDE open.
    void Exit();
    // Script steps and script timers arrive here.
    std::function<void()> onScriptStep;
    // The longest time, in milliseconds, between two turns of the message loop (any loop of the
    // thread, modal ones included) since the window was created or this was last asked, up to
    // now: a heartbeat timer of kHeartbeatMs comes through the loop whenever it runs.
    double TakeLongestPauseMs();

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    // The messages that need more than a line; each answers whether it handled the message
    // (false: the default window procedure does).
    bool OnCommand(WPARAM wp, LPARAM lp);        // a menu bar command, or the editor's text changed
    bool OnNotify(const NMHDR& hdr);             // a tab chosen
    bool OnMeasureItem(MEASUREITEMSTRUCT& item); // a menu item's picture
    bool OnDrawItem(const DRAWITEMSTRUCT& item);
    bool OnTimer(WPARAM id); // the script timer and the heartbeat
    void Layout();
    void RebuildMenuBar();
    HMENU BuildPopup(MenuItemImpl* item);
    void ShowTabs();
    void ShowStatus();
    // Takes the editor's selection into the front-most document when it changed since last
    // taken or shown (or always, with `force`).
    void TakeEditorSelection(bool force = false);
    void TakeEditorText();
    // Asks whether to save a modified document and saves it when told to; false when the user
    // cancelled or the save failed (said in a message).
    bool AskToSave(Document& doc);
    // Whether the editor is shown (a unit is open), whether the main window is yet or not.
    bool EditorShown() const;
    // Makes the window the foreground window, the focus in its editor (or itself, without one).
    void Activate();

    IdeServices* services_;
    HWND hwnd_ = nullptr;
    HWND tabs_ = nullptr;
    HWND editor_ = nullptr;
    HWND status_ = nullptr;
    HFONT editorFont_ = nullptr;
    bool menuChangePosted_ = false;
    bool showing_ = false;              // the editor's changes come from ShowFrontDocument
    unsigned shownSerial_ = 0;          // the document whose text the editor holds, 0 for none
    DWORD shownFrom_ = 0, shownTo_ = 0; // the editor's selection as last shown or taken
    std::vector<unsigned> tabSerials_;  // the documents of the tabs, from the left
    std::vector<ComPtr<MenuItemImpl>> commands_; // menu bar command id - kFirstCommand
    double lastBeat_ = 0, longestPause_ = 0;     // milliseconds of the performance counter
};

// The splash screen: a top-level "TForm" titled "SplashScreen" that closes itself after `ms`. It
// runs on a thread of its own and is up and painted when this returns.
void ShowSplashScreen(int ms);
// Closes the splash screen now, if it is up (waits at most 5 s for its thread to answer).
void CloseSplashScreen();
// Keeps the splash screen, while it is up, above the IDE's main window `main` until it closes:
// the main window becomes its owner, as an owned window always stacks above its owner, and the
// splash screen is put back on top of the window system's own stacking every 10 ms by its
// thread, as that does not follow the owner under Wine's X11 driver: there the main window can
// come out above it some time after it shows.
// False when no splash screen is up.
bool KeepSplashScreenAbove(HWND main);

} // namespace host
