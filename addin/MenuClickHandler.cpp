#include "MenuClickHandler.h"
#include "BrimloreExpert.h"
#include "base/Diagnostics.h"

namespace brimlore {

void STDMETHODCALLTYPE MenuClickHandler::Click(IMenuItem* sender) {
    try {
        if (!expert_) return;
        TIDETextExpert& expert = *expert_; // the expert may detach this handler meanwhile
        TIDETextExpert::LookupHold hold(expert);
        if (operation_)
            (expert.*operation_)(sender);
        else
            expert.SearchListed(site_);
    } catch (...) {
        TraceCaughtException("MenuClickHandler::Click");
        // A lookup's failure ends the lookup; it must not reach the IDE's message loop.
    }
}

} // namespace brimlore
