#include "MenuClickHandler.h"
#include "base/Diagnostics.h"
#include "BrimloreExpert.h"

namespace brimlore {

HRESULT STDMETHODCALLTYPE MenuClickHandler::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMenuClickHandler) {
        *out = static_cast<IMenuClickHandler*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MenuClickHandler::AddRef() {
    return ::InterlockedIncrement(&refCount_);
}

ULONG STDMETHODCALLTYPE MenuClickHandler::Release() {
    ULONG n = ::InterlockedDecrement(&refCount_);
    if (n == 0) delete this;
    return n;
}

void STDMETHODCALLTYPE MenuClickHandler::Click(IMenuItem* sender) {
    try {
        if (!expert_) return;
        TIDETextExpert& expert = *expert_; // the expert may detach this handler meanwhile
        TIDETextExpert::LookupHold hold(expert);
        (expert.*operation_)(sender);
    } catch (...) {
        TraceCaughtException("MenuClickHandler::Click");
        // A lookup's failure ends the lookup; it must not reach the IDE's message loop.
    }
}

} // namespace brimlore
