// Owning wrappers for Win32 handles and COM interface references, and guards for what a scope
// borrows (a device context, an object selected into one). The owning type follows the API's
// failure value: UniqueFile for CreateFile (INVALID_HANDLE_VALUE), UniqueKernelHandle for the
// calls that fail with nullptr.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <oleauto.h>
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
    // Closes what was held; the thread's last error stays what it was before.
    void reset(Handle h = Traits::null()) {
        Handle old = std::exchange(h_, h);
        if (old == Traits::null()) return;
        DWORD error = ::GetLastError();
        Traits::close(old);
        ::SetLastError(error);
    }

  private:
    Handle h_ = Traits::null();
};

#define BRIMLORE_HANDLE_TRAITS(Name, Type, NullValue, CloseCall)                                   \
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
BRIMLORE_HANDLE_TRAITS(BitmapTraits, HBITMAP, nullptr, ::DeleteObject(h));
BRIMLORE_HANDLE_TRAITS(BrushTraits, HBRUSH, nullptr, ::DeleteObject(h));
BRIMLORE_HANDLE_TRAITS(FontTraits, HFONT, nullptr, ::DeleteObject(h));
BRIMLORE_HANDLE_TRAITS(PenTraits, HPEN, nullptr, ::DeleteObject(h));
BRIMLORE_HANDLE_TRAITS(MemoryDcTraits, HDC, nullptr, ::DeleteDC(h));
BRIMLORE_HANDLE_TRAITS(ImageListTraits, HIMAGELIST, nullptr, ::ImageList_Destroy(h));
BRIMLORE_HANDLE_TRAITS(BstrTraits, BSTR, nullptr, ::SysFreeString(h));

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFile = UniqueHandle<FileHandleTraits>;
using UniqueRegKey = UniqueHandle<RegKeyTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueGlobal = UniqueHandle<GlobalTraits>;
// GDI objects by kind, so that a handle goes to the calls of its kind without a cast.
using UniqueBitmap = UniqueHandle<BitmapTraits>;
using UniqueBrush = UniqueHandle<BrushTraits>;
using UniqueFont = UniqueHandle<FontTraits>;
using UniquePen = UniqueHandle<PenTraits>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>; // CreateCompatibleDC
using UniqueImageList = UniqueHandle<ImageListTraits>;
using UniqueBstr = UniqueHandle<BstrTraits>;

// A window's device context (GetDC), released at the end of the scope.
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HWND window_;
    HDC dc_;
};

// A window's painting (BeginPaint in WM_PAINT), ended at the end of the scope.
class PaintDc {
  public:
    explicit PaintDc(HWND window) : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    ~PaintDc() { ::EndPaint(window_, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC get() const { return dc_; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// An object selected into a device context for the length of the scope.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
    ~SelectedObject() {
        if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

// Runs `undo` at the end of the scope unless Dismiss() was called first: for the one step back
// that no owning type above fits (a file that must go again, an item taken back out). `undo`
// must not throw.
template <typename Undo> class ScopeGuard {
  public:
    explicit ScopeGuard(Undo undo) : undo_(std::move(undo)) {}
    ~ScopeGuard() {
        if (armed_) undo_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void Dismiss() { armed_ = false; }

  private:
    Undo undo_;
    bool armed_ = true;
};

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
    requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& o)
    noexcept : p_(o.detach()) {}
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
