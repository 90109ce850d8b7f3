// The add-in's own module, where its resources live.
#pragma once

#include <windows.h>

namespace brimlore {

// The module whose code this is: brimlore.dll in the IDE, the test program in tests.
HMODULE AddinModule();

} // namespace brimlore
