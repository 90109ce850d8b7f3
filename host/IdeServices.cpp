/*
 * Keeps registered wizards in numbered slots, hands out the main menu and wraps the front-most
 * document in a new object for each request. A slot's index identifies its wizard for the whole
 * run, so removal empties the slot and never shifts the others.
 */
#include "IdeServices.h"

IBorlandIDEServices* BorlandIDEServices = nullptr;

namespace host {

IdeServices::IdeServices(ComPtr<MainMenuImpl> menu, ServiceOptions options)
    : menu_(std::move(menu)), options_(options) {}

// The options alter only the answer for the wizard services: Refused fails, while Nil reports
// success with a null pointer.
HRESULT STDMETHODCALLTYPE IdeServices::QueryInterface(REFIID riid, void** out) {
    if (riid == IID_IOTAWizardServices) {
        if (options_.wizardServices == ServiceOptions::WizardServices::Refused) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        if (options_.wizardServices == ServiceOptions::WizardServices::Nil) {
            if (out) *out = nullptr;
            return S_OK;
        }
    }
    return ComObject::QueryInterface(riid, out);
}

int STDMETHODCALLTYPE IdeServices::AddWizard(IOTAWizard* wizard) {
    if (!wizard || options_.refuseWizards) return -1;
    wizards_.push_back(ComPtr<IOTAWizard>::share(wizard));
    return static_cast<int>(wizards_.size()) - 1;
}

void STDMETHODCALLTYPE IdeServices::RemoveWizard(int index) {
    if (index < 0 || index >= static_cast<int>(wizards_.size())) return;
    ComPtr<IOTAWizard> gone = std::move(wizards_[index]); // released after the slot is empty
}

HRESULT STDMETHODCALLTYPE IdeServices::GetMainMenu(IMainMenu** menu) {
    if (!menu) return E_POINTER;
    *menu = menu_.get();
    if (*menu) (*menu)->AddRef();
    return *menu ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE IdeServices::GetTopBuffer(IOTAEditBuffer** buffer) {
    if (!buffer) return E_POINTER;
    auto doc = editors_.Front();
    *buffer = doc ? MakeEditBuffer(doc).detach() : nullptr;
    // S_FALSE passes a SUCCEEDED test, so callers have to check the pointer to learn that no
    // editor is open.
    return doc ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE IdeServices::GetTopView(IOTAEditView** view) {
    if (!view) return E_POINTER;
    auto doc = editors_.Front();
    *view = doc ? MakeEditView(doc).detach() : nullptr;
    return doc ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE IdeServices::GetCurrentModule(IOTAModule** module) {
    if (!module) return E_POINTER;
    auto doc = editors_.Front();
    *module = doc ? MakeModule(doc).detach() : nullptr;
    return doc ? S_OK : S_FALSE;
}

void IdeServices::Shutdown() {
    for (auto& w : wizards_) {
        // Moved out first, so the slot already reads as empty while the wizard is released. The
        // slots themselves stay, and indexes held by a loader remain in range.
        ComPtr<IOTAWizard> gone = std::move(w);
    }
    if (menu_) menu_->Clear();
}

} // namespace host
