#include "Diagnostics.h"
#include "Errors.h"

#include <windows.h>

namespace brimlore {

std::string DiagnosticLine(const char* where, const std::string& what) {
    return std::string("Brimlore: ") + (where ? where : "?") + ": " + what + "\n";
}

void TraceCaughtException(const char* where) noexcept {
    try {
        std::string what;
        try {
            throw;
        } catch (const InterfaceCastError& e) {
            what = std::string(e.what()) + " (" + HResultText(e.Result()) + ")";
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "an exception that is not a std::exception";
        }
        Trace(where, what);
    } catch (...) {
        // Out of memory while tracing: nothing more can be done here.
    }
}

void Trace(const char* where, const std::string& what) noexcept {
    try {
        ::OutputDebugStringA(DiagnosticLine(where, what).c_str());
    } catch (...) {
        // Out of memory while tracing: nothing more can be done here.
    }
}

} // namespace brimlore
