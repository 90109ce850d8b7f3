#include "MainWindow.h"
#include "base/Helpers.h"
#include "base/WindowClass.h"

#include <algorithm>
#include <atomic>
#include <commctrl.h>
#include <memory>

namespace host {

namespace {

constexpr UINT kFirstCommand = 1000;
constexpr UINT_PTR kSplashTimer = 1;  // the splash screen's time is up
constexpr UINT_PTR kRestackTimer = 2; // puts the splash screen back on top, see RestackSplash
constexpr UINT kRestackMs = 10;
constexpr char kTitle[] = "Delphi 2005 host";
constexpr int kImageSize = 16;
constexpr int kImageGap = 4;              // between a menu item's picture and its caption
constexpr char kShortCutGap[] = "      "; // after a caption that has a shortcut text
// Status bar parts: right edges of the position and the modified flag; the path takes the rest.
constexpr int kStatusParts[] = {110, 190, -1};

// The splash screen while it is up; written by its own thread, read by any.
std::atomic<HWND> splashScreen = nullptr;

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using brimlore::CounterMs;
using brimlore::WindowText;

// Moves the splash screen out of the topmost band and back in, to the top (while it is up: the
// splash screen's thread, and a main window that opens, call it). This is a real change
// of the z-order, which Wine's X11 driver passes on to the X server; asking for HWND_TOPMOST alone
// changes nothing, as the splash screen is topmost and first already. Under that driver the
// stacking of the X windows does not follow Windows' z-order: the main window's X window, made
// later, is stacked above the splash screen's, and the driver raises it again once the X server
// reports it mapped with the focus inside, some time after ShowWindow has returned: so this runs
// on a timer while the splash screen is up.
void RestackSplash(HWND splash) {
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    ::SetWindowPos(splash, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    ::SetWindowPos(splash, HWND_TOPMOST, 0, 0, 0, 0, flags);
}

LRESULT CALLBACK SplashProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == kRestackTimer) {
            RestackSplash(hwnd);
            return 0;
        }
        if (wp != kSplashTimer) break;
        ::DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        ::KillTimer(hwnd, kSplashTimer);
        ::KillTimer(hwnd, kRestackTimer);
        if (hwnd == splashScreen) splashScreen = nullptr;
        if (HWND main = ::GetWindow(hwnd, GW_OWNER))
            ::PostMessageA(main, WM_HOST_SPLASH_CLOSED, 0, 0);
        ::PostQuitMessage(0); // ends the splash screen's thread
        break;
    case WM_PAINT: {
        PaintDc paint(hwnd);
        HDC dc = paint.get();
        RECT all;
        ::GetClientRect(hwnd, &all);
        UniqueBrush band(::CreateSolidBrush(RGB(0, 51, 102)));
        RECT top = all;
        top.bottom = all.bottom * 3 / 5;
        ::FillRect(dc, &top, band.get());
        ::SetBkMode(dc, TRANSPARENT);
        UniqueFont big(::CreateFontA(-28, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                     DEFAULT_QUALITY, FF_SWISS, "Tahoma"));
        {
            SelectedObject font(dc, big.get());
            ::SetTextColor(dc, RGB(255, 255, 255));
            ::DrawTextA(dc, "Delphi 2005", -1, &top, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        SelectedObject font(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetTextColor(dc, RGB(0, 0, 0));
        RECT bottom = all;
        bottom.top = top.bottom;
        ::DrawTextA(dc, "IDE stand-in: loading wizard libraries...", -1, &bottom,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return 0;
    }
    }
    return ::DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string InLineBreaksOf(const std::string& editText, const std::string& like) {
    size_t first = like.find_first_of("\r\n");
    if (first == std::string::npos ||
        (like[first] == '\r' && first + 1 < like.size() && like[first + 1] == '\n'))
        return editText;
    const char lineBreak = like[first];
    std::string out;
    out.reserve(editText.size());
    for (size_t i = 0; i < editText.size(); ++i) {
        if (editText[i] == '\r' && i + 1 < editText.size() && editText[i + 1] == '\n') {
            out += lineBreak;
            ++i;
        } else {
            out += editText[i];
        }
    }
    return out;
}

std::string PositionText(const OTAEditPos& pos) {
    return std::to_string(pos.Line) + ": " + std::to_string(pos.Col);
}

namespace {

struct SplashStart {
    int ms;
    UniqueKernelHandle shown; // set once the splash screen is painted, or could not be made
};

// The splash screen's thread: the window, painted at once, and its own message loop, so that
// its timers keep their time whatever the IDE's thread is busy with (loading libraries, laying
// out and painting its window). It ends with the window. It shares `start` with its caller,
// who may have stopped waiting.
DWORD WINAPI SplashThread(void* param) {
    std::shared_ptr<SplashStart> start(
        std::move(*static_cast<std::shared_ptr<SplashStart>*>(param)));
    delete static_cast<std::shared_ptr<SplashStart>*>(param);
    try {
        const int width = 360, height = 180;
        int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        HWND splash =
            ::CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kIdeFormClass,
                              kIdeSplashScreenTitle, WS_POPUP | WS_BORDER | WS_VISIBLE, x, y, width,
                              height, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        if (!splash) {
            ::SetEvent(start->shown.get());
            return 1;
        }
        splashScreen = splash;
        ::UpdateWindow(splash);
        ::SetTimer(splash, kSplashTimer, start->ms > 0 ? start->ms : 1, nullptr);
        ::SetTimer(splash, kRestackTimer, kRestackMs, nullptr);
        ::SetEvent(start->shown.get());
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
            ::DispatchMessageA(&msg);
    } catch (...) {
        // A failure only ends the splash screen early; the IDE goes on without it.
        ::SetEvent(start->shown.get()); // set already, unless the window failed
    }
    return 0;
}

} // namespace

void ShowSplashScreen(int ms) {
    brimlore::RegisterWindowClass({.name = kIdeFormClass,
                                   .procedure = SplashProc,
                                   .module = ::GetModuleHandleA(nullptr),
                                   .cursor = IDC_WAIT});
    auto start = std::make_shared<SplashStart>(
        SplashStart{ms, UniqueKernelHandle(::CreateEventA(nullptr, TRUE, FALSE, nullptr))});
    if (!start->shown) return;
    auto handed = new std::shared_ptr<SplashStart>(start);
    UniqueKernelHandle thread(::CreateThread(nullptr, 0, SplashThread, handed, 0, nullptr));
    if (!thread) {
        delete handed;
        return;
    }
    // Up and painted before the libraries load, as the IDE shows it.
    ::WaitForSingleObject(start->shown.get(), 5000);
}

void CloseSplashScreen() {
    if (HWND splash = splashScreen)
        ::SendMessageTimeoutA(splash, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, nullptr);
}

bool KeepSplashScreenAbove(HWND main) {
    HWND splash = splashScreen;
    if (!splash || !main) return false;
    ::SetWindowLongPtrA(splash, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(main));
    RestackSplash(splash);
    return true;
}

MainWindow::~MainWindow() {
    if (hwnd_) {
        ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
    if (editorFont_) ::DeleteObject(editorFont_);
}

bool MainWindow::Create() {
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    brimlore::RegisterWindowClass({.name = kIdeMainWindowClass,
                                   .procedure = Proc,
                                   .module = instance,
                                   .icon = ::LoadIconA(nullptr, IDI_APPLICATION)});
    hwnd_ = ::CreateWindowExA(0, kIdeMainWindowClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              40, 40, 900, 640, nullptr, nullptr, instance, this);
    if (!hwnd_) return false;
    auto guiFont = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
    tabs_ = ::CreateWindowExA(0, WC_TABCONTROLA, "",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TCS_FOCUSNEVER, 0, 0, 0, 0,
                              hwnd_, nullptr, instance, nullptr);
    ::SendMessageA(tabs_, WM_SETFONT, guiFont, FALSE);
    editor_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                    ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL,
                                0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
    editorFont_ =
        ::CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    ::SendMessageA(
        editor_, WM_SETFONT,
        reinterpret_cast<WPARAM>(editorFont_ ? editorFont_ : ::GetStockObject(ANSI_FIXED_FONT)),
        FALSE);
    ::SendMessageA(editor_, EM_SETLIMITTEXT, 0, 0); // no limit on what the user types
    status_ = ::CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                                0, 0, 0, hwnd_, nullptr, instance, nullptr);
    ::SendMessageA(status_, WM_SETFONT, guiFont, FALSE);
    ::SendMessageA(status_, SB_SETPARTS, std::size(kStatusParts),
                   reinterpret_cast<LPARAM>(kStatusParts));
    services_->Menu()->SetOnChanged([this] {
        if (!menuChangePosted_)
            menuChangePosted_ = ::PostMessageA(hwnd_, WM_HOST_MENU_CHANGED, 0, 0);
    });
    RebuildMenuBar();
    Layout();
    ShowFrontDocument();
    // As the IDE shows it: the splash screen above its window until it closes, from the window's
    // first frame on; so it is raised above the window before that is shown, and once more after.
    // While the splash screen is up the window shows without taking the activation, which would
    // raise it: it is activated once the splash screen has closed (WM_HOST_SPLASH_CLOSED).
    const bool underSplash = KeepSplashScreenAbove(hwnd_);
    ::ShowWindow(hwnd_, underSplash ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL);
    if (!underSplash) Activate();
    KeepSplashScreenAbove(hwnd_);
    ::UpdateWindow(hwnd_); // painted now, not first shown black until the message loop runs
    lastBeat_ = CounterMs();
    ::SetTimer(hwnd_, kHeartbeatTimer, kHeartbeatMs, nullptr);
    return true;
}

void MainWindow::Activate() {
    ::SetForegroundWindow(hwnd_);
    ::SetFocus(EditorShown() ? editor_ : hwnd_);
}

double MainWindow::TakeLongestPauseMs() {
    double now = CounterMs();
    double longest = std::max(longestPause_, now - lastBeat_);
    longestPause_ = 0;
    lastBeat_ = now;
    return longest;
}

LRESULT CALLBACK MainWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        static_cast<MainWindow*>(cs->lpCreateParams)->hwnd_ = hwnd;
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return self ? self->Handle(msg, wp, lp) : ::DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
        Layout();
        return 0;
    case WM_SETFOCUS:
        if (EditorShown()) ::SetFocus(editor_);
        return 0;
    case WM_COMMAND:
        if (OnCommand(wp, lp)) return 0;
        break;
    case WM_NOTIFY:
        if (OnNotify(*reinterpret_cast<const NMHDR*>(lp))) return 0;
        break;
    case WM_MEASUREITEM:
        if (OnMeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lp))) return TRUE;
        break;
    case WM_DRAWITEM:
        if (OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
        break;
    case WM_HOST_MENU_CHANGED:
        menuChangePosted_ = false;
        RebuildMenuBar();
        return 0;
    case WM_HOST_SPLASH_CLOSED:
        // Unless a window of the add-in's (the quote window) has come up modal meanwhile.
        if (::IsWindowEnabled(hwnd_)) Activate();
        return 0;
    case WM_HOST_SCRIPT_STEP:
        if (onScriptStep) onScriptStep();
        return 0;
    case WM_TIMER:
        if (OnTimer(wp)) return 0;
        break;
    case WM_CLOSE:
        Exit();
        return 0;
    }
    return ::DefWindowProcA(hwnd_, msg, wp, lp);
}

bool MainWindow::OnCommand(WPARAM wp, LPARAM lp) {
    if (lp == 0 && HIWORD(wp) == 0 && LOWORD(wp) >= kFirstCommand &&
        LOWORD(wp) - kFirstCommand < commands_.size()) {
        ComPtr<MenuItemImpl> item = commands_[LOWORD(wp) - kFirstCommand];
        item->Click();
        return true;
    }
    if (reinterpret_cast<HWND>(lp) == editor_ && HIWORD(wp) == EN_CHANGE) {
        TakeEditorText();
        return true;
    }
    return false;
}

bool MainWindow::OnNotify(const NMHDR& hdr) {
    if (hdr.hwndFrom != tabs_ || hdr.code != TCN_SELCHANGE) return false;
    int tab = TabCtrl_GetCurSel(tabs_);
    auto docs = services_->Editors().InOpenOrder();
    if (tab >= 0 && size_t(tab) < docs.size()) {
        TakeEditorSelection();
        services_->Editors().BringToFront(docs[tab]);
        ShowFrontDocument();
    }
    ::SetFocus(editor_);
    return true;
}

bool MainWindow::OnMeasureItem(MEASUREITEMSTRUCT& item) {
    // The pictures of menu items (HBMMENU_CALLBACK): the image list's size.
    if (item.CtlType != ODT_MENU) return false;
    item.itemWidth = kImageSize + kImageGap;
    item.itemHeight = kImageSize;
    return true;
}

bool MainWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_MENU) return false;
    const RECT& r = item.rcItem;
    int x = r.left + (r.right - r.left - kImageSize - kImageGap) / 2;
    int y = r.top + (r.bottom - r.top - kImageSize) / 2;
    ::ImageList_Draw(services_->Menu()->Images()->GetHandle(), int(item.itemData), item.hDC,
                     x < r.left ? r.left : x, y < r.top ? r.top : y, ILD_TRANSPARENT);
    return true;
}

bool MainWindow::OnTimer(WPARAM id) {
    if (id == kScriptTimer) {
        ::KillTimer(hwnd_, kScriptTimer);
        if (onScriptStep) onScriptStep();
        return true;
    }
    if (id == kHeartbeatTimer) {
        double now = CounterMs();
        longestPause_ = std::max(longestPause_, now - lastBeat_);
        lastBeat_ = now;
        return true;
    }
    return false;
}

void MainWindow::Layout() {
    if (!tabs_ || !editor_ || !status_) return;
    RECT client;
    ::GetClientRect(hwnd_, &client);
    ::SendMessageA(status_, WM_SIZE, 0, 0);
    // Painted whole: the bar only moves its window, and its size grip would stay drawn where
    // the corner was.
    ::InvalidateRect(status_, nullptr, TRUE);
    RECT bar;
    ::GetWindowRect(status_, &bar);
    int width = client.right;
    int height = client.bottom - (bar.bottom - bar.top);
    // The tab control shows its strip only; the editor fills what is below it.
    RECT shown{0, 0, width, height};
    TabCtrl_AdjustRect(tabs_, FALSE, &shown);
    int strip = shown.top > 2 ? shown.top - 2 : 0;
    ::MoveWindow(tabs_, 0, 0, width, strip + 2, TRUE);
    ::MoveWindow(editor_, 0, strip, width, height > strip ? height - strip : 0, TRUE);
}

HMENU MainWindow::BuildPopup(MenuItemImpl* item) {
    HMENU popup = ::CreatePopupMenu();
    const int pictures = services_->Menu()->Images()->GetCount();
    for (int i = 0; i < item->GetCount(); ++i) {
        MenuItemImpl* child = item->Child(i);
        if (child->IsLine()) {
            ::AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        } else if (child->GetCount() > 0) {
            ::AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildPopup(child)),
                          child->GetCaption());
        } else {
            std::string text = child->GetCaption();
            if (WORD sc = child->GetShortCut()) {
                // The window system starts the column of shortcut texts right after the
                // longest caption; the gap keeps it a column apart, as the IDE's menus show it.
                text += kShortCutGap;
                text += '\t';
                text += ShortCutText(sc);
            }
            MENUITEMINFOA info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
            info.fType = MFT_STRING;
            info.wID = kFirstCommand + UINT(commands_.size());
            info.dwTypeData = text.data();
            // The picture is drawn from the image list on WM_DRAWITEM; -1 (or any index the
            // list does not have) shows none.
            int image = child->GetImageIndex();
            if (image >= 0 && image < pictures) {
                info.fMask |= MIIM_BITMAP | MIIM_DATA;
                info.hbmpItem = HBMMENU_CALLBACK;
                info.dwItemData = ULONG_PTR(image);
            }
            ::InsertMenuItemA(popup, UINT(::GetMenuItemCount(popup)), TRUE, &info);
            commands_.push_back(ComPtr<MenuItemImpl>::share(child));
        }
    }
    return popup;
}

void MainWindow::RebuildMenuBar() {
    commands_.clear();
    HMENU bar = ::CreateMenu();
    MainMenuImpl* menu = services_->Menu();
    for (int i = 0; i < menu->GetCount(); ++i)
        ::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildPopup(menu->Top(i))),
                      menu->Top(i)->GetCaption());
    HMENU old = ::GetMenu(hwnd_);
    ::SetMenu(hwnd_, bar);
    if (old) ::DestroyMenu(old);
}

void MainWindow::ShowTabs() {
    auto docs = services_->Editors().InOpenOrder();
    std::vector<unsigned> serials;
    for (auto& doc : docs)
        serials.push_back(doc->serial * 2 + (doc->modified ? 1 : 0));
    if (serials != tabSerials_) {
        TabCtrl_DeleteAllItems(tabs_);
        for (size_t i = 0; i < docs.size(); ++i) {
            std::string name = FileNameOf(docs[i]->path) + (docs[i]->modified ? " *" : "");
            TCITEMA tab{};
            tab.mask = TCIF_TEXT;
            tab.pszText = name.data();
            ::SendMessageA(tabs_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&tab));
        }
        tabSerials_ = serials;
        Layout(); // the strip's height follows its tabs
    }
    auto front = services_->Editors().Front();
    for (size_t i = 0; i < docs.size(); ++i)
        if (docs[i] == front) TabCtrl_SetCurSel(tabs_, int(i));
}

void MainWindow::ShowStatus() {
    auto doc = services_->Editors().Front();
    std::string texts[] = {doc ? PositionText(doc->cursor) : "",
                           doc && doc->modified ? "Modified" : "", doc ? doc->path : ""};
    std::vector<std::string> shown = StatusTexts();
    for (int i = 0; i < 3; ++i) {
        if (shown[i] == texts[i]) continue;
        ::SendMessageA(status_, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(texts[i].c_str()));
    }
}

std::vector<std::string> MainWindow::StatusTexts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        std::string text(LOWORD(::SendMessageA(status_, SB_GETTEXTLENGTHA, i, 0)) + 1, '\0');
        text.resize(
            LOWORD(::SendMessageA(status_, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(text.data()))));
        texts.push_back(text);
    }
    return texts;
}

void MainWindow::ShowFrontDocument() {
    if (!editor_) return;
    auto doc = services_->Editors().Front();
    showing_ = true;
    if (!doc || doc->serial != shownSerial_) {
        std::string text = doc ? WithCrLf(doc->text) : "";
        ::SetWindowTextA(editor_, text.c_str());
        ::SendMessageA(editor_, EM_EMPTYUNDOBUFFER, 0, 0);
        shownSerial_ = doc ? doc->serial : 0;
    }
    ::SendMessageA(editor_, EM_SETREADONLY, doc == nullptr, 0); // nothing to type into
    // Without a unit the editor's place stays empty, as the IDE shows it: no text, no scroll
    // bars.
    if (EditorShown() != (doc != nullptr)) {
        const bool hadFocus = ::GetFocus() == editor_;
        ::ShowWindow(editor_, doc ? SW_SHOWNA : SW_HIDE);
        if (!doc && hadFocus) ::SetFocus(hwnd_);
        if (doc && ::GetFocus() == hwnd_) ::SetFocus(editor_);
    }
    std::string title = doc ? std::string(kTitle) + " - " + doc->path : kTitle;
    ::SetWindowTextA(hwnd_, title.c_str());
    ShowTabs();
    ShowStatus();
    if (!doc) {
        showing_ = false;
        return;
    }
    // Edit-control offsets of the cursor and selection (the control counts CR LF as two).
    auto editOffset = [&](size_t docOffset) {
        size_t line = 0, lineStart = 0;
        for (size_t i = 0; i < docOffset && i < doc->text.size(); ++i) {
            char c = doc->text[i];
            if (c == '\n' ||
                (c == '\r' && (i + 1 >= doc->text.size() || doc->text[i + 1] != '\n'))) {
                ++line;
                lineStart = i + 1;
            }
        }
        auto start = ::SendMessageA(editor_, EM_LINEINDEX, line, 0);
        return static_cast<LPARAM>(start + (docOffset - lineStart));
    };
    if (doc->selEnd > doc->selStart) {
        ::SendMessageA(editor_, EM_SETSEL, editOffset(doc->selStart), editOffset(doc->selEnd));
    } else {
        size_t at = OffsetOf(doc->text, doc->cursor.Line, doc->cursor.Col);
        ::SendMessageA(editor_, EM_SETSEL, editOffset(at), editOffset(at));
    }
    ::SendMessageA(editor_, EM_SCROLLCARET, 0, 0);
    ::SendMessageA(editor_, EM_GETSEL, reinterpret_cast<WPARAM>(&shownFrom_),
                   reinterpret_cast<LPARAM>(&shownTo_));
    showing_ = false;
}

void MainWindow::AfterMessage(const MSG& msg) {
    if (msg.hwnd != editor_) return;
    bool input = (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                 (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
    if (input) TakeEditorSelection();
}

void MainWindow::TakeEditorSelection(bool force) {
    auto doc = services_->Editors().Front();
    if (!doc || !editor_ || doc->serial != shownSerial_) return;
    DWORD from = 0, to = 0;
    ::SendMessageA(editor_, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                   reinterpret_cast<LPARAM>(&to));
    // Unchanged: the document keeps what a script gave it, such as a cursor beyond the line end.
    if (!force && from == shownFrom_ && to == shownTo_) return;
    shownFrom_ = from;
    shownTo_ = to;
    auto lineCol = [&](DWORD offset) {
        long line = static_cast<long>(::SendMessageA(editor_, EM_LINEFROMCHAR, offset, 0));
        long col = static_cast<long>(offset - ::SendMessageA(editor_, EM_LINEINDEX, line, 0));
        return OTAEditPos{static_cast<SHORT>(col + 1), line + 1};
    };
    OTAEditPos a = lineCol(from), b = lineCol(to);
    doc->cursor = b;
    doc->selStart = OffsetOf(doc->text, a.Line, a.Col);
    doc->selEnd = OffsetOf(doc->text, b.Line, b.Col);
    ShowStatus();
}

void MainWindow::TakeEditorText() {
    if (showing_) return;
    auto doc = services_->Editors().Front();
    if (!doc || doc->serial != shownSerial_) return;
    doc->text = InLineBreaksOf(WindowText(editor_), doc->text);
    doc->modified = true;
    TakeEditorSelection(true);
    ShowTabs();
    ShowStatus();
}

void MainWindow::CopySelection() {
    ::SendMessageA(editor_, WM_COPY, 0, 0);
}

bool MainWindow::EditorShown() const {
    return (::GetWindowLongA(editor_, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool MainWindow::AskToSave(Document& doc) {
    if (!doc.modified) return true;
    std::string question = "Save changes to " + FileNameOf(doc.path) + "?";
    switch (::MessageBoxA(hwnd_, question.c_str(), kTitle, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDNO:
        return true;
    case IDYES:
        if (EditorSet::Save(doc)) return true;
        ::MessageBoxA(hwnd_, ("Cannot write " + doc.path).c_str(), kTitle, MB_OK | MB_ICONERROR);
        return false;
    default:
        return false;
    }
}

bool MainWindow::CloseFrontUnit() {
    TakeEditorSelection();
    auto doc = services_->Editors().Front();
    if (!doc || !AskToSave(*doc)) return false;
    // The unit may have been closed while the question was up (a script, an add-in).
    if (services_->Editors().Front() == doc) services_->Editors().CloseFront();
    ShowFrontDocument();
    return true;
}

void MainWindow::Exit() {
    // A copy: the list may change while a question is up.
    std::vector<std::shared_ptr<Document>> docs = services_->Editors().All();
    TakeEditorSelection();
    for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
        if (!(*it)->modified || !services_->Editors().BringToFront(*it)) continue;
        ShowFrontDocument();
        if (!AskToSave(**it)) return;
    }
    ::PostQuitMessage(0);
}

void MainWindow::SelectAll() {
    if (!services_->Editors().Front()) return;
    ::SendMessageA(editor_, EM_SETSEL, 0, -1);
    TakeEditorSelection();
}

bool MainWindow::DispatchShortCut(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    if (msg.hwnd != hwnd_ && ::GetAncestor(msg.hwnd, GA_ROOT) != hwnd_) return false;
    WORD vk = static_cast<WORD>(msg.wParam);
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return false;
    WORD shortcut = vk & 0xFF;
    if (::GetKeyState(VK_SHIFT) < 0) shortcut |= scShift;
    if (::GetKeyState(VK_CONTROL) < 0) shortcut |= scCtrl;
    if (::GetKeyState(VK_MENU) < 0) shortcut |= scAlt;
    ComPtr<MenuItemImpl> item =
        ComPtr<MenuItemImpl>::share(services_->Menu()->FindShortCut(shortcut));
    if (!item) return false;
    // The key goes to the entry, not to a window; Windows still hears of it, so that it takes
    // the release of Alt after Alt+F1 for the end of a chord, not for a lone Alt press that
    // makes the menu bar active (Alt+F4's closing aside).
    if (msg.message == WM_SYSKEYDOWN && vk != VK_F4)
        ::DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    TakeEditorSelection(); // the entry reads the editor as the user left it
    item->Click();
    return true;
}

} // namespace host
