/*
 * Answers every menu icon request with a null handle, whatever the argument.
 */
#include "FaviconCache.h"

namespace brimlore {

HICON FetchMenuIcon(int) { return nullptr; }

} // namespace brimlore
