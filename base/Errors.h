// Failures inside the add-in are C++ exceptions that carry a message; they never leave the
// library: every export and interface method catches them at the boundary.
#pragma once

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

// A service or interface that an object refuses to hand out.
inline AddinError InterfaceNotSupported() { return AddinError("Interface not supported"); }

} // namespace brimlore
