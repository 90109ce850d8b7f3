// A small base for the IDE's COM objects: an interlocked reference count and a QueryInterface
// that answers IUnknown and every listed interface (with its base interfaces).
#pragma once

#include "ToolsApi.h"
#include "base/UniqueHandle.h"

#include <tuple>


namespace host {

// The identities an interface answers to, its bases included.
template <typename I> struct IidsOf;
#define HOST_IIDS(I, ...)                                                                          \
    template <> struct IidsOf<I> {                                                                 \
        static constexpr const GUID* list[] = {__VA_ARGS__};                                       \
    };
HOST_IIDS(IBorlandIDEServices, &IID_IBorlandIDEServices)
HOST_IIDS(IOTAWizardServices, &IID_IOTAWizardServices)
HOST_IIDS(INTAServices, &IID_INTAServices)
HOST_IIDS(IOTAEditorServices, &IID_IOTAEditorServices)
HOST_IIDS(IOTAModuleServices, &IID_IOTAModuleServices)
HOST_IIDS(IMenuItem, &IID_IMenuItem)
HOST_IIDS(IMainMenu, &IID_IMainMenu)
HOST_IIDS(IMenuImages, &IID_IMenuImages)
HOST_IIDS(IOTAEditBuffer, &IID_IOTAEditBuffer)
HOST_IIDS(IOTAEditView, &IID_IOTAEditView)
HOST_IIDS(IOTAEditBlock, &IID_IOTAEditBlock)
HOST_IIDS(IOTAEditReader, &IID_IOTAEditReader)
HOST_IIDS(IOTAEditor, &IID_IOTAEditor)
HOST_IIDS(IOTASourceEditor, &IID_IOTASourceEditor, &IID_IOTAEditor)
HOST_IIDS(IOTAModule, &IID_IOTAModule)
#undef HOST_IIDS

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
    virtual ~ComObject() = default;

  private:
    template <typename I> void Find(REFIID riid, void** out) {
        if (*out) return;
        for (const GUID* iid : IidsOf<I>::list)
            if (riid == *iid) *out = static_cast<I*>(this);
    }
    auto First() { return static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this); }
    LONG refCount_ = 1;
};

// Creates an object whose only reference the result holds.
template <typename T, typename... Args> ComPtr<T> Make(Args&&... args) {
    return ComPtr<T>::attach(new T(std::forward<Args>(args)...));
}

} // namespace host
