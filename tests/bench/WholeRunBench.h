// The IDE's whole run with the add-in against without it.
#pragma once

// Prints, for the settings a first start with every default writes (offline: every name lookup
// fails at once) and for the same with the quote window off, how long a whole run of the IDE
// (start, the script's "menu", exit) takes with the add-in against without it, as the median
// of paired runs' ratios.
void BenchWholeRun();
