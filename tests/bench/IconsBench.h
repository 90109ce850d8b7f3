// Timings of the menu icons at the IDE's start.
#pragma once

// Prints the start-up cost of the five menu icons with warm cache files (and that no request is
// made then), the whole start with four active web entries, and starts whose favicon hosts are
// silent. Every host is on loopback; the settings folder that was there is put back afterwards.
void BenchIcons();
