// The one base of the COM objects that either side hands out (the IDE's services, menus and
// editors; the add-in's expert, click handlers and browser site): an interlocked reference
// count and a QueryInterface that answers IUnknown and every listed interface with its bases.
#pragma once

#include "ToolsApi.h"
#include "base/UniqueHandle.h"

#include <tuple>

namespace ideapi {

// The identities an interface answers to, its bases included (IUnknown excepted). Headers that
// hand out other interfaces add their own with BRIMLORE_IIDS.
template <typename I> struct IidsOf;
#define BRIMLORE_IIDS(I, ...)                                                                      \
    template <> struct ideapi::IidsOf<I> { static constexpr const GUID* list[] = {__VA_ARGS__}; };

// The identity a query for I asks for: the first that IidsOf<I> lists.
template <typename I> constexpr const GUID& IidOf() {
    return *IidsOf<I>::list[0];
}

} // namespace ideapi

BRIMLORE_IIDS(IBorlandIDEServices, &IID_IBorlandIDEServices)
BRIMLORE_IIDS(IOTAWizardServices, &IID_IOTAWizardServices)
BRIMLORE_IIDS(INTAServices, &IID_INTAServices)
BRIMLORE_IIDS(IOTAEditorServices, &IID_IOTAEditorServices)
BRIMLORE_IIDS(IOTAModuleServices, &IID_IOTAModuleServices)
BRIMLORE_IIDS(IMenuItem, &IID_IMenuItem)
BRIMLORE_IIDS(IMainMenu, &IID_IMainMenu)
BRIMLORE_IIDS(IMenuImages, &IID_IMenuImages)
BRIMLORE_IIDS(IMenuClickHandler, &IID_IMenuClickHandler)
BRIMLORE_IIDS(IOTAEditBuffer, &IID_IOTAEditBuffer)
BRIMLORE_IIDS(IOTAEditView, &IID_IOTAEditView)
BRIMLORE_IIDS(IOTAEditBlock, &IID_IOTAEditBlock)
BRIMLORE_IIDS(IOTAEditReader, &IID_IOTAEditReader)
BRIMLORE_IIDS(IOTAEditor, &IID_IOTAEditor)
BRIMLORE_IIDS(IOTASourceEditor, &IID_IOTASourceEditor, &IID_IOTAEditor)
BRIMLORE_IIDS(IOTAModule, &IID_IOTAModule)
BRIMLORE_IIDS(IOTAWizard, &IID_IOTAWizard, &IID_IOTANotifier)

namespace ideapi {

// IUnknown answers the first interface listed. An object with identities of its own overrides
// QueryInterface and hands the rest on to this one.
template <typename... Interfaces> class ComObject : public Interfaces... {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown) *out = static_cast<IUnknown*>(First());
        (Find<Interfaces>(riid, out), ...);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&refCount_); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = ::InterlockedDecrement(&refCount_);
        if (n == 0) delete this;
        return n;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // The references held at this moment (others may change it at once).
    LONG RefCount() const { return refCount_; }

  private:
    template <typename I> void Find(REFIID riid, void** out) {
        if (*out) return;
        for (const GUID* iid : IidsOf<I>::list)
            if (riid == *iid) *out = static_cast<I*>(this);
    }
    auto First() { return static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this); }
    LONG refCount_ = 1; // the creator's reference
};

// Creates an object whose only reference the result holds.
template <typename T, typename... Args> ComPtr<T> Make(Args&&... args) {
    return ComPtr<T>::attach(new T(std::forward<Args>(args)...));
}

} // namespace ideapi
