// The add-in's own module, where its resources live.
#pragma once

#include <windows.h>
#include <string_view>

namespace brimlore {

// The module whose code this is: brimlore.dll in the IDE, the test program in tests.
HMODULE AddinModule();

// The bytes of resource `name` of `type` (raw data unless said otherwise) in `module`, valid
// while the module is loaded; empty when there is none.
std::string_view ResourceBytes(HMODULE module, const char* name, const char* type = RT_RCDATA);

} // namespace brimlore
