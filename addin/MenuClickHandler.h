// Binds a Help-menu item's click to an expert operation. The IDE's menu holds the handler,
// possibly longer than the expert lives, so the expert detaches it when it is destroyed.
#pragma once

#include "ideapi/ToolsApi.h"

namespace brimlore {

class TIDETextExpert;

class MenuClickHandler final : public IMenuClickHandler {
  public:
    using Operation = void (TIDETextExpert::*)(IMenuItem* sender);
    MenuClickHandler(TIDETextExpert* expert, Operation operation)
        : expert_(expert), operation_(operation) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Runs the operation, unless the expert has gone; the sender is ignored.
    void STDMETHODCALLTYPE Click(IMenuItem* sender) override;

    void Detach() { expert_ = nullptr; }

  private:
    ~MenuClickHandler() = default;
    LONG refCount_ = 1;
    TIDETextExpert* expert_;
    Operation operation_;
};

} // namespace brimlore
