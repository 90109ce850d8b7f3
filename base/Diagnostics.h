// A trace of the failures that a boundary (an export, an interface method, a window procedure)
// catches and swallows: without it, a failure in the field would leave nothing to go on.
#pragma once

#include <string>

namespace brimlore {

// The line TraceCaughtException writes: "Brimlore: WHERE: WHAT" and a line break.
std::string DiagnosticLine(const char* where, const std::string& what);

// Writes DiagnosticLine(where, what) to the debugger output (OutputDebugStringA), for what the
// add-in does otherwise than asked without a failure to report, such as a cut it makes; it never
// throws.
void Trace(const char* where, const std::string& what) noexcept;

// Writes where and what of the exception being handled to the debugger output
// (OutputDebugStringA). Call it only inside a catch block; it never throws.
void TraceCaughtException(const char* where) noexcept;

} // namespace brimlore
