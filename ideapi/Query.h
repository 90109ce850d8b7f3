// Interface queries, in the two forms the code needs: one for interfaces that must be there
// (the IDE's services), one for interfaces an object may or may not offer. Both ask for the
// identity IidOf<T> names, so the interface is named once, by its type.
#pragma once

#include "ComObject.h"
#include "base/Errors.h"
#include "base/UniqueHandle.h"

#include <unknwn.h>

BRIMLORE_IIDS(IUnknown, &IID_IUnknown)
BRIMLORE_IIDS(IErrorInfo, &IID_IErrorInfo)

// An interface of `object`; empty when there is no object or the query is refused.
template <typename T> ComPtr<T> TryQuery(IUnknown* object) {
    ComPtr<T> out;
    if (object &&
        FAILED(object->QueryInterface(ideapi::IidOf<T>(), reinterpret_cast<void**>(out.put()))))
        out.reset();
    return out;
}
template <typename T, typename U> ComPtr<T> TryQuery(const ComPtr<U>& object) {
    return TryQuery<T>(static_cast<IUnknown*>(object.get()));
}

// An interface of `object`; no object, a refused query or an empty answer fail with the
// interface-cast error (brimlore::InterfaceCastError).
template <typename T> ComPtr<T> Query(IUnknown* object) {
    ComPtr<T> out;
    HRESULT hr =
        object ? object->QueryInterface(ideapi::IidOf<T>(), reinterpret_cast<void**>(out.put()))
               : E_POINTER;
    if (FAILED(hr) || !out) throw brimlore::InterfaceCastError(FAILED(hr) ? hr : E_NOINTERFACE);
    return out;
}
