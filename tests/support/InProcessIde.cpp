/*
 * Runs the add-in inside the test's own process: SetUp loads the library and finds its entry
 * point, Services makes the IDE's side, Init hands that to the add-in, and TearDown undoes it all
 * in reverse. The remaining functions read back the menu and run a wizard that may open a dialog.
 * Settings folders are removed before and after, so no test sees another's.
 */
#include "InProcessIde.h"
#include "tests/support/TestSupport.h"

void InProcessIde::SetUp() {
    RemoveSettingsFolders();
    library_ = ::LoadLibraryA("brimlore.dll");
    ASSERT_NE(library_, nullptr);
    init_ = reinterpret_cast<TWizardInitProc>(
        reinterpret_cast<void*>(::GetProcAddress(library_, kWizardEntryPoint)));
    ASSERT_NE(init_, nullptr);
}

void InProcessIde::TearDown() {
    if (terminate_ && terminate_ != Sentinel) terminate_();
    // Everything the add-in made goes before its code does.
    for (auto& s : services_)
        s->Shutdown();
    services_.clear();
    BorlandIDEServices = nullptr;
    ::FreeLibrary(library_);
    RemoveSettingsFolders();
}

host::IdeServices* InProcessIde::Services(ComPtr<host::MainMenuImpl> menu,
                                          host::ServiceOptions options, bool publish) {
    // services_ keeps a reference until TearDown, so the raw pointers returned and published stay
    // valid for the test.
    services_.push_back(host::Make<host::IdeServices>(std::move(menu), options));
    if (publish) BorlandIDEServices = services_.back().get();
    return services_.back().get();
}

bool InProcessIde::Init(IBorlandIDEServices* services) {
    ::SetErrorInfo(0, nullptr);
    return init_(services, nullptr, &terminate_) != 0;
}

// One line per item of each top menu called `name`, in any case: caption, shortcut and image index
// between tabs, the shortcut as in 0x0041.
std::vector<std::string> InProcessIde::Items(host::MainMenuImpl* menu, const char* name) {
    std::vector<std::string> out;
    for (int t = 0; t < menu->GetCount(); ++t) {
        host::MenuItemImpl* top = menu->Top(t);
        if (lstrcmpiA(top->GetName(), name) != 0) continue;
        for (int i = 0; i < top->GetCount(); ++i) {
            host::MenuItemImpl* item = top->Child(i);
            char shortcut[8];
            wsprintfA(shortcut, "0x%04X", item->GetShortCut());
            out.push_back(std::string(item->GetCaption()) + "\t" + shortcut + "\t" +
                          std::to_string(item->GetImageIndex()));
        }
    }
    return out;
}

namespace {

bool dialogSeen = false;

void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = ::FindWindowA("#32770", "Brimlore");
    DWORD pid = 0;
    if (dialog) ::GetWindowThreadProcessId(dialog, &pid);
    // Another process may show a dialog with the same title; only our own is answered.
    if (!dialog || pid != ::GetCurrentProcessId()) return;
    dialogSeen = true;
    ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

} // namespace

bool InProcessIde::ExecuteAnsweringTheDialog(IOTAWizard* wizard) {
    dialogSeen = false;
    // Execute doesn't return while a modal dialog is open, but the dialog's message loop
    // dispatches this timer, which cancels it.
    UINT_PTR timer = ::SetTimer(nullptr, 0, 50, AnswerDialog);
    wizard->Execute();
    ::KillTimer(nullptr, timer);
    return dialogSeen;
}
