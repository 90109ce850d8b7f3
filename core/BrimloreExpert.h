// The add-in's one expert: a wizard that the IDE registers and drives, and that owns the
// add-in's Help-menu entries' behaviour.
#pragma once

#include "../host/ToolsApi.h"
#include "UniqueHandle.h"

#include <vector>

namespace brimlore {

class MenuClickHandler;

class TIDETextExpert final : public IOTAWizard {
  public:
    // Constructs the expert and runs its construction sequence. On failure the half-built expert
    // is destroyed and the failure propagates. Answers the one reference the caller holds.
    static ComPtr<TIDETextExpert> Create();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IOTANotifier: nothing to do on these notifications.
    void STDMETHODCALLTYPE AfterSave() override {}
    void STDMETHODCALLTYPE BeforeSave() override {}
    void STDMETHODCALLTYPE Destroyed() override {}
    void STDMETHODCALLTYPE Modified() override {}
    // IOTAWizard
    const char* STDMETHODCALLTYPE GetIDString() override;
    const char* STDMETHODCALLTYPE GetName() override;
    DWORD STDMETHODCALLTYPE GetState() override;
    void STDMETHODCALLTYPE Execute() override;

    // The help viewer window that the last old-help lookup started; 0 when none.
    HWND ViewerHandle() const { return ViewerHandle_; }

  private:
    TIDETextExpert() = default;
    ~TIDETextExpert();
    void Construct();
    void ConstructFromSettings(IMenuItem* helpMenu);

    LONG refCount_ = 1;
    IMenuItem* CurrentItem = nullptr; // the entry being built; owns nothing
    HWND ViewerHandle_ = nullptr;
    // Click handlers handed to the IDE's menu items; detached when the expert goes.
    std::vector<ComPtr<MenuClickHandler>> handlers_;
};

} // namespace brimlore
