#include "MainWindow.h"

namespace host {

namespace {

constexpr UINT kFirstCommand = 1000;
constexpr UINT_PTR kSplashTimer = 1;
constexpr char kMainClass[] = "TAppBuilder";
constexpr char kFormClass[] = "TForm";

// Text as the edit control wants it: every line break CR LF.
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

LRESULT CALLBACK SplashProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == kSplashTimer) {
        ::KillTimer(hwnd, kSplashTimer);
        ::DestroyWindow(hwnd);
        return 0;
    }
    return ::DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

void ShowSplashScreen(int ms) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = SplashProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kFormClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ::RegisterClassA(&wc);
    HWND splash = ::CreateWindowExA(WS_EX_TOOLWINDOW, kFormClass, "SplashScreen",
                                    WS_POPUP | WS_BORDER | WS_VISIBLE, 200, 200, 320, 160, nullptr,
                                    nullptr, wc.hInstance, nullptr);
    ::SetTimer(splash, kSplashTimer, ms > 0 ? ms : 1, nullptr);
}

MainWindow::~MainWindow() {
    if (hwnd_) {
        ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

bool MainWindow::Create() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kMainClass;
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ::RegisterClassA(&wc);
    hwnd_ = ::CreateWindowExA(0, kMainClass, "Delphi 2005 host", WS_OVERLAPPEDWINDOW, 40, 40, 900,
                              640, nullptr, nullptr, wc.hInstance, this);
    if (!hwnd_) return false;
    editor_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                    ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL | ES_READONLY,
                                0, 0, 0, 0, hwnd_, nullptr, wc.hInstance, nullptr);
    ::SendMessageA(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(ANSI_FIXED_FONT)),
                   FALSE);
    services_->Menu()->SetOnChanged([this] {
        if (!menuChangePosted_) menuChangePosted_ = ::PostMessageA(hwnd_, WM_HOST_MENU_CHANGED, 0, 0);
    });
    RebuildMenuBar();
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::SetForegroundWindow(hwnd_);
    ::SetFocus(editor_);
    return true;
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
        ::MoveWindow(editor_, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
    case WM_SETFOCUS:
        ::SetFocus(editor_);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == 0 && LOWORD(wp) >= kFirstCommand &&
            LOWORD(wp) - kFirstCommand < commands_.size()) {
            ComPtr<MenuItemImpl> item = commands_[LOWORD(wp) - kFirstCommand];
            item->Click();
            return 0;
        }
        break;
    case WM_HOST_MENU_CHANGED:
        menuChangePosted_ = false;
        RebuildMenuBar();
        return 0;
    case WM_HOST_SCRIPT_STEP:
        if (onScriptStep) onScriptStep();
        return 0;
    case WM_TIMER:
        if (wp == kScriptTimer) {
            ::KillTimer(hwnd_, kScriptTimer);
            if (onScriptStep) onScriptStep();
            return 0;
        }
        break;
    case WM_CLOSE:
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(hwnd_, msg, wp, lp);
}

HMENU MainWindow::BuildPopup(MenuItemImpl* item) {
    HMENU popup = ::CreatePopupMenu();
    for (int i = 0; i < item->GetCount(); ++i) {
        MenuItemImpl* child = item->Child(i);
        if (child->IsLine()) {
            ::AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        } else if (child->GetCount() > 0) {
            ::AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildPopup(child)),
                          child->GetCaption());
        } else {
            std::string text = child->GetCaption();
            if (WORD sc = child->GetShortCut()) text += "\t" + ShortCutText(sc);
            ::AppendMenuA(popup, MF_STRING, kFirstCommand + commands_.size(), text.c_str());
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

void MainWindow::ShowFrontDocument() {
    if (!editor_) return;
    auto doc = services_->Editors().Front();
    std::string text = doc ? WithCrLf(doc->text) : "";
    ::SetWindowTextA(editor_, text.c_str());
    std::string title = doc ? "Delphi 2005 host - " + doc->path : "Delphi 2005 host";
    ::SetWindowTextA(hwnd_, title.c_str());
    if (!doc) return;
    // Edit-control offsets of the cursor and selection (the control counts CR LF as two).
    auto editOffset = [&](size_t docOffset) {
        size_t line = 0, lineStart = 0;
        for (size_t i = 0; i < docOffset && i < doc->text.size(); ++i) {
            char c = doc->text[i];
            if (c == '\n' || (c == '\r' && (i + 1 >= doc->text.size() || doc->text[i + 1] != '\n'))) {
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
}

void MainWindow::AfterMessage(const MSG& msg) {
    if (msg.hwnd != editor_) return;
    bool moved = msg.message == WM_LBUTTONUP ||
                 (msg.message == WM_KEYUP && ((msg.wParam >= VK_PRIOR && msg.wParam <= VK_DOWN)));
    if (moved) TakeEditorSelection();
}

void MainWindow::TakeEditorSelection() {
    auto doc = services_->Editors().Front();
    if (!doc || !editor_) return;
    DWORD from = 0, to = 0;
    ::SendMessageA(editor_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    auto lineCol = [&](DWORD offset) {
        long line = static_cast<long>(::SendMessageA(editor_, EM_LINEFROMCHAR, offset, 0));
        long col = static_cast<long>(offset - ::SendMessageA(editor_, EM_LINEINDEX, line, 0));
        return OTAEditPos{static_cast<SHORT>(col + 1), line + 1};
    };
    OTAEditPos a = lineCol(from), b = lineCol(to);
    doc->cursor = b;
    doc->selStart = OffsetOf(doc->text, a.Line, a.Col);
    doc->selEnd = OffsetOf(doc->text, b.Line, b.Col);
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
    ComPtr<MenuItemImpl> item = ComPtr<MenuItemImpl>::share(services_->Menu()->FindShortCut(shortcut));
    if (!item) return false;
    item->Click();
    return true;
}

} // namespace host
