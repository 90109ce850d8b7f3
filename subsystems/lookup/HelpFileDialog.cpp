/*
 * Runs a modal dialog with a path box, a browse button, an accept button and a clickable link, and
 * hands the box's text back to the caller. AskForHelpFile keeps the dialog object on its stack,
 * and ShowModal blocks in DialogBoxParamA while the window's messages reach the handlers through
 * HandleMessage. WM_INITDIALOG fills and places the controls before the user sees them. Edit1Text
 * carries the path both ways, because the controls are gone once the modal call returns.
 */
#include "HelpFileDialog.h"
#include "Shell.h"
#include "base/DialogWindow.h"
#include "base/FileDialog.h"
#include "base/Helpers.h"
#include "base/Module.h"
#include "ideapi/ToolsApi.h"
#include "resources/resource.h"
#include "subsystems/settings/Language.h"

#include <commctrl.h>
#include <commdlg.h>
#include <optional>

namespace brimlore {

namespace {

// Dialog results, as the IDE's forms number them.
constexpr INT_PTR mrOk = 1, mrCancel = 2, mrAbort = 3;

constexpr char kHomePage[] = "http://www.vexamo.de";
constexpr char kHint[] = "http://www.delphi-forum.de";

class TBrimloreDlg final : public DialogWindow {
  public:
    TBrimloreDlg(std::string text, const MenuPictureSource& menuPicture)
        : DialogWindow("TBrimloreDlg window procedure"), Edit1Text(std::move(text)),
          menuPicture_(menuPicture) {}
    INT_PTR ShowModal();
    std::string Edit1Text; // in: the stored value; out: the box's text

  private:
    std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    // The message map's handlers (HandleMessage lists which message each answers).
    INT_PTR OnInitDialog(WPARAM, LPARAM);
    INT_PTR OnCommand(WPARAM wp, LPARAM);
    INT_PTR OnClose(WPARAM, LPARAM);
    INT_PTR OnCtlColorStatic(WPARAM dc, LPARAM control);
    INT_PTR OnSetCursor(WPARAM control, LPARAM);
    void FormCreate();
    void LayOut();
    void SpeedButton1Click();
    void Label1Click() { ShellOpen(kHomePage, "", SW_SHOW); }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }

    HICON MenuPicture(int index) const;

    // Held by reference, so the caller's function must outlive the dialog; AskForHelpFile's local
    // object meets this.
    const MenuPictureSource& menuPicture_;
    int dpi_ = 96;
    // The buttons and the label use these handles without taking them over, so they must stay
    // alive as long as the controls do.
    UniqueIcon browsePicture_, okPicture_;
    UniqueFont linkFont_;
    UniqueWindow hint_;
};

HICON TBrimloreDlg::MenuPicture(int index) const {
    // Calling an empty std::function would throw, so an empty source counts as having no picture.
    return menuPicture_ ? menuPicture_(index) : nullptr;
}

INT_PTR TBrimloreDlg::ShowModal() {
    HWND owner = ::GetActiveWindow();
    // GetActiveWindow knows just the calling thread's windows and can give null; the IDE's main
    // window is then looked up as the owner, which stays disabled while the dialog is open.
    if (!owner) owner = FindOwnWindow(kIdeMainWindowClass);
    // Besides the mr values this can return 0 or -1 when the dialog cannot be created. Neither
    // equals mrOk, so the caller treats a failure like a refusal.
    return ::DialogBoxParamA(AddinModule(), MAKEINTRESOURCEA(IDD_BRIMLORE_DLG), owner, DialogProc,
                             CreationParam());
}

std::optional<LRESULT> TBrimloreDlg::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    static constexpr MessageHandler<TBrimloreDlg, INT_PTR> kMessageMap[] = {
        {WM_INITDIALOG, &TBrimloreDlg::OnInitDialog},
        {WM_COMMAND, &TBrimloreDlg::OnCommand},
        {WM_CLOSE, &TBrimloreDlg::OnClose},
        {WM_CTLCOLORSTATIC, &TBrimloreDlg::OnCtlColorStatic},
        {WM_SETCURSOR, &TBrimloreDlg::OnSetCursor},
    };
    return Dispatch(*this, kMessageMap, msg, wp, lp);
}

INT_PTR TBrimloreDlg::OnInitDialog(WPARAM, LPARAM) {
    FormCreate();
    return TRUE;
}

INT_PTR TBrimloreDlg::OnCommand(WPARAM wp, LPARAM) {
    switch (LOWORD(wp)) {
    case IDC_SPEEDBUTTON1:
        if (HIWORD(wp) == BN_CLICKED) SpeedButton1Click();
        return TRUE;
    case IDC_SPEEDBUTTON2:
        if (HIWORD(wp) == BN_CLICKED) {
            // The text must be read while the edit control still exists: after EndDialog the modal
            // call destroys the window.
            Edit1Text = WindowText(Item(IDC_EDIT1));
            ::EndDialog(hwnd_, mrOk);
        }
        return TRUE;
    case IDC_LABEL1:
        if (HIWORD(wp) == STN_CLICKED) Label1Click();
        return TRUE;
    case IDCANCEL: // Esc, whichever control has the focus
        ::EndDialog(hwnd_, mrAbort);
        return TRUE;
    }
    return FALSE;
}

// Ends with mrCancel where Esc gives mrAbort; AskForHelpFile treats both as a refusal.
INT_PTR TBrimloreDlg::OnClose(WPARAM, LPARAM) { // the title bar's close button
    ::EndDialog(hwnd_, mrCancel);
    return TRUE;
}

// The link's colours.
INT_PTR TBrimloreDlg::OnCtlColorStatic(WPARAM wp, LPARAM lp) {
    if (reinterpret_cast<HWND>(lp) != Item(IDC_LABEL1)) return FALSE;
    HDC dc = reinterpret_cast<HDC>(wp);
    ::SetTextColor(dc, RGB(0, 0, 255));
    ::SetBkMode(dc, TRANSPARENT);
    // For WM_CTLCOLORSTATIC a dialog procedure returns the brush itself, not TRUE with a
    // DWLP_MSGRESULT. A system colour brush belongs to Windows and must not be deleted.
    return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
}

// The hand over the link.
INT_PTR TBrimloreDlg::OnSetCursor(WPARAM wp, LPARAM) {
    // `wp` is the window under the cursor. For the link the answer goes into DWLP_MSGRESULT and
    // TRUE is returned; otherwise default processing would put the class cursor back.
    if (reinterpret_cast<HWND>(wp) != Item(IDC_LABEL1)) return FALSE;
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

void TBrimloreDlg::FormCreate() {
    ::SetWindowTextA(hwnd_, LangText(kDialogCaption).c_str());
    ::SetWindowTextA(Item(IDC_GROUPBOX1), LangText(kSelectHelpFile).c_str());
    ::SetWindowTextA(Item(IDC_EDIT1), Edit1Text.c_str());
    ::SetWindowTextA(Item(IDC_LABEL1), kHomePage);
    // Must come before the link's font is made, since it sets dpi_ from the real window.
    LayOut();

    browsePicture_.reset(MenuPicture(123));
    okPicture_.reset(MenuPicture(8));
    if (browsePicture_)
        ::SendMessageA(Item(IDC_SPEEDBUTTON1), BM_SETIMAGE, IMAGE_ICON,
                       reinterpret_cast<LPARAM>(browsePicture_.get()));
    if (okPicture_)
        ::SendMessageA(Item(IDC_SPEEDBUTTON2), BM_SETIMAGE, IMAGE_ICON,
                       reinterpret_cast<LPARAM>(okPicture_.get()));

    // The link: blue, underlined, with its hint as a tooltip.
    LOGFONTA font{};
    // A negative height asks for the character height. Eight points at 96 dpi are 8 * 96 / 72 =
    // 10.67, which MulDiv rounds to 11, so lfHeight is -11.
    font.lfHeight = -::MulDiv(8, dpi_, 72);
    font.lfUnderline = TRUE;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpyA(font.lfFaceName, "MS Sans Serif");
    linkFont_.reset(::CreateFontIndirectA(&font));
    ::SendMessageA(Item(IDC_LABEL1), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_.get()), TRUE);
    hint_.reset(::CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                  hwnd_, nullptr, AddinModule(), nullptr));
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the label's window handle, and TTF_SUBCLASS lets the tooltip watch
    // the label's mouse messages itself, so no handler here has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(IDC_LABEL1));
    tool.lpszText = const_cast<char*>(kHint);
    ::SendMessageA(hint_.get(), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// Places the controls at their pixel positions (given for 96 dpi) and sizes the dialog to a
// client area of 329 x 73.
void TBrimloreDlg::LayOut() {
    dpi_ = ::GetDeviceCaps(WindowDc(hwnd_).get(), LOGPIXELSY);
    // MulDiv rounds to the nearest pixel: at 120 dpi a width of 329 becomes 411 and a height of 73
    // becomes 91.
    auto px = [this](int v) { return ::MulDiv(v, dpi_, 96); };
    // clang-format off
    struct Place {
        int id, left, top, width, height;
    } places[] = {
        {IDC_GROUPBOX1, 0, 0, 329, 73},   {IDC_EDIT1, 8, 16, 265, 21},
        {IDC_SPEEDBUTTON1, 274, 16, 23, 22}, {IDC_SPEEDBUTTON2, 298, 16, 23, 22},
        {IDC_LABEL1, 7, 44, 200, 13},
    };
    // clang-format on
    for (const Place& p : places)
        ::MoveWindow(Item(p.id), px(p.left), px(p.top), px(p.width), px(p.height), FALSE);
    SizeAndCentre({px(329), px(73)}, SWP_NOZORDER);
}

void TBrimloreDlg::SpeedButton1Click() {
    // The filter is a pair of NUL-terminated strings, description then pattern, closed by one
    // extra NUL. The NULs are added as single characters, because a literal containing them would
    // be cut at the first.
    std::string filter = LangText(kHelpFilesFilter) + '\0' + "*.hlp" + '\0' + '\0';
    std::string title = LangText(kOpenTitle);
    if (std::optional<std::string> file =
            AskForFileToOpen(hwnd_, filter.c_str(), title.c_str(),
                             OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER,
                             WindowText(Item(IDC_EDIT1)), MAX_PATH * 4))
        ::SetWindowTextA(Item(IDC_EDIT1), file->c_str());
}

} // namespace

bool AskForHelpFile(const std::string& current, std::string& chosen,
                    const MenuPictureSource& menuPicture) {
    TBrimloreDlg dialog(current, menuPicture);
    // `chosen` is written after mrOk alone, so the caller's string survives a refusal.
    if (dialog.ShowModal() != mrOk) return false;
    chosen = dialog.Edit1Text;
    return true;
}

} // namespace brimlore
