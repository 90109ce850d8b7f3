// Failures inside the add-in are C++ exceptions that carry a message; they never leave the
// library: every export and interface method catches them at the boundary.
#pragma once

#include <windows.h>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace brimlore {

class AddinError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Fails with "Assertion fehlges" naming the module that asserted.
inline void Assert(bool condition, const char* module) {
    if (!condition) throw AddinError(std::string("Assertion fehlges (") + module + ")");
}

// "HRESULT 0x80004005": how failure messages name the code a COM call answered.
inline std::string HResultText(HRESULT hr) {
    char text[24];
    std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A COM call that failed: its message names the call's HRESULT.
class ComError : public AddinError {
  public:
    ComError(const std::string& message, HRESULT hr)
        : AddinError(message + " (" + HResultText(hr) + ")"), hr_(hr) {}
    HRESULT Result() const { return hr_; }

  private:
    HRESULT hr_;
};

// A service or interface that an object refuses to hand out. The IDE shows the message as it
// is, so it stays the interface cast's own text; the refusal's HRESULT travels beside it.
class InterfaceCastError : public AddinError {
  public:
    explicit InterfaceCastError(HRESULT hr) : AddinError("Interface not supported"), hr_(hr) {}
    HRESULT Result() const { return hr_; }

  private:
    HRESULT hr_;
};

// Throws a ComError naming `what` when `hr` is a failure.
inline void CheckHResult(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw ComError(what, hr);
}

} // namespace brimlore
