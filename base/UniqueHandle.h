// Owning wrappers for Win32 handles and COM interface references.
#pragma once

#include <windows.h>
#include <type_traits>
#include <utility>

// Owns one handle of a kind described by Traits (its null value and how it is closed).
template <typename Traits> class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle h) : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::null(); }
    Handle release() { return std::exchange(h_, Traits::null()); }
    void reset(Handle h = Traits::null()) {
        Handle old = std::exchange(h_, h);
        if (old != Traits::null()) Traits::close(old);
    }

  private:
    Handle h_ = Traits::null();
};

#define BRIMLORE_HANDLE_TRAITS(Name, Type, NullValue, CloseCall)                                  \
    struct Name {                                                                                  \
        using Handle = Type;                                                                       \
        static Handle null() { return NullValue; }                                                 \
        static void close(Handle h) { CloseCall; }                                                 \
    }

BRIMLORE_HANDLE_TRAITS(KernelHandleTraits, HANDLE, nullptr, ::CloseHandle(h));
BRIMLORE_HANDLE_TRAITS(FileHandleTraits, HANDLE, INVALID_HANDLE_VALUE, ::CloseHandle(h));
BRIMLORE_HANDLE_TRAITS(RegKeyTraits, HKEY, nullptr, ::RegCloseKey(h));
BRIMLORE_HANDLE_TRAITS(WindowTraits, HWND, nullptr, ::DestroyWindow(h));
BRIMLORE_HANDLE_TRAITS(IconTraits, HICON, nullptr, ::DestroyIcon(h));
BRIMLORE_HANDLE_TRAITS(ModuleTraits, HMODULE, nullptr, ::FreeLibrary(h));
BRIMLORE_HANDLE_TRAITS(GlobalTraits, HGLOBAL, nullptr, ::GlobalFree(h));
BRIMLORE_HANDLE_TRAITS(GdiObjectTraits, HGDIOBJ, nullptr, ::DeleteObject(h));

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFile = UniqueHandle<FileHandleTraits>;
using UniqueRegKey = UniqueHandle<RegKeyTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueGlobal = UniqueHandle<GlobalTraits>;
using UniqueGdiObject = UniqueHandle<GdiObjectTraits>;

// Holds one reference to a COM interface.
template <typename T> class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Adds a reference of its own.
    static ComPtr share(T* p) {
        if (p) p->AddRef();
        return attach(p);
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // From a reference to a derived class or interface.
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    T* get() const { return p_; }
    // Hands the held reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
  private:
    T* p_ = nullptr;
};
