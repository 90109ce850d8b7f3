// The IDE's services object: wizard registration, the main menu and its images, the editors
// and modules. Add-ins reach every service from it by QueryInterface.
#pragma once

#include "Editors.h"
#include "Menus.h"

namespace host {

// How the services answer wizard registration; anything but the defaults serves tests of how
// a library copes with an IDE that refuses it.
struct ServiceOptions {
    enum class WizardServices { Offered, Refused, Nil } wizardServices = WizardServices::Offered;
    bool refuseWizards = false; // AddWizard answers -1 and keeps nothing
};

class IdeServices final : public ComObject<IBorlandIDEServices, IOTAWizardServices, INTAServices,
                                           IOTAEditorServices, IOTAModuleServices> {
  public:
    IdeServices(ComPtr<MainMenuImpl> menu, ServiceOptions options = {});

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // IOTAWizardServices
    int STDMETHODCALLTYPE AddWizard(IOTAWizard* wizard) override;
    void STDMETHODCALLTYPE RemoveWizard(int index) override;
    // INTAServices
    HRESULT STDMETHODCALLTYPE GetMainMenu(IMainMenu** menu) override;
    // IOTAEditorServices
    HRESULT STDMETHODCALLTYPE GetTopBuffer(IOTAEditBuffer** buffer) override;
    HRESULT STDMETHODCALLTYPE GetTopView(IOTAEditView** view) override;
    // IOTAModuleServices
    HRESULT STDMETHODCALLTYPE GetCurrentModule(IOTAModule** module) override;

    MainMenuImpl* Menu() { return menu_.get(); }
    EditorSet& Editors() { return editors_; }
    // Registration slots: the wizard at an index, nullptr once removed.
    int WizardSlots() const { return static_cast<int>(wizards_.size()); }
    IOTAWizard* WizardAt(int index) const { return wizards_[index].get(); }
    // Releases every registered wizard and the menu, with all add-in objects they hold.
    void Shutdown();

  private:
    ComPtr<MainMenuImpl> menu_;
    ServiceOptions options_;
    EditorSet editors_;
    std::vector<ComPtr<IOTAWizard>> wizards_; // by index; removed ones empty
};

} // namespace host

// The services object the IDE publishes to the libraries it loads.
extern "C" __declspec(dllexport) IBorlandIDEServices* BorlandIDEServices;
