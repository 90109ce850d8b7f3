// Binds a Help-menu item's click to an expert operation. The IDE's menu holds the handler,
// possibly longer than the expert lives, so the expert detaches it when it is destroyed.
#pragma once

#include "ideapi/ComObject.h"
#include "ideapi/ToolsApi.h"

namespace brimlore {

class TIDETextExpert;

class MenuClickHandler final : public ideapi::ComObject<IMenuClickHandler> {
  public:
    using Operation = void (TIDETextExpert::*)(IMenuItem* sender);
    MenuClickHandler(TIDETextExpert* expert, Operation operation)
        : expert_(expert), operation_(operation) {}

    // Runs the operation, unless the expert has gone; the sender is ignored.
    void STDMETHODCALLTYPE Click(IMenuItem* sender) override;

    void Detach() { expert_ = nullptr; }

  private:
    ~MenuClickHandler() override = default;
    TIDETextExpert* expert_;
    Operation operation_;
};

} // namespace brimlore
