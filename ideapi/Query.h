// Interface queries, in the two forms the code needs: one for interfaces that must be there
// (the IDE's services), one for interfaces an object may or may not offer.
#pragma once

#include "base/Errors.h"
#include "base/UniqueHandle.h"

#include <unknwn.h>

// An interface of `object`; empty when there is no object or the query is refused.
template <typename T> ComPtr<T> QueryOrNull(IUnknown* object, const GUID& iid) {
    ComPtr<T> out;
    if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.put()))))
        out.reset();
    return out;
}
template <typename T, typename U> ComPtr<T> QueryOrNull(const ComPtr<U>& object, const GUID& iid) {
    return QueryOrNull<T>(static_cast<IUnknown*>(object.get()), iid);
}

// An interface of `object`; no object, a refused query or an empty answer fail with the
// interface-cast error (brimlore::InterfaceCastError).
template <typename T> ComPtr<T> Supports(IUnknown* object, const GUID& iid) {
    ComPtr<T> out;
    HRESULT hr =
        object ? object->QueryInterface(iid, reinterpret_cast<void**>(out.put())) : E_POINTER;
    if (FAILED(hr) || !out) throw brimlore::InterfaceCastError(FAILED(hr) ? hr : E_NOINTERFACE);
    return out;
}
