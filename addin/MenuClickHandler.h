// Binds a Help-menu item's click to an expert operation, or to the lookup of a site the user
// listed. The IDE's menu holds the handler,
// possibly longer than the expert lives, so the expert detaches it when it is destroyed.
#pragma once

#include "ideapi/ComObject.h"
#include "ideapi/ToolsApi.h"

#include <string>

namespace brimlore {

class TIDETextExpert;

class MenuClickHandler final : public ideapi::ComObject<IMenuClickHandler> {
  public:
    using Operation = void (TIDETextExpert::*)(IMenuItem* sender);
    MenuClickHandler(TIDETextExpert* expert, Operation operation)
        : expert_(expert), operation_(operation) {}
    // The lookup of the listed site of section `site`.
    MenuClickHandler(TIDETextExpert* expert, std::string site)
        : expert_(expert), operation_(nullptr), site_(std::move(site)) {}

    // Runs the operation, unless the expert has gone; the sender is ignored.
    void STDMETHODCALLTYPE Click(IMenuItem* sender) override;

    void Detach() { expert_ = nullptr; }

  private:
    ~MenuClickHandler() override = default;
    TIDETextExpert* expert_;
    Operation operation_;
    std::string site_;
};

} // namespace brimlore
