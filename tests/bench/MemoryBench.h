// The add-in's memory in the IDE's process.
#pragma once

// Prints the peak working set and peak private bytes of the IDE's process over a start and a
// few seconds after it, without the add-in and with it: at a first start with every default
// (no network beyond loopback), with four favicons downloaded from loopback, with the four cached
// (no download), and with no favicons and no quote window. Each figure is the median of several
// runs; then, to show where it goes, the system libraries that the add-in brings along, each
// loaded alone in its place.
void BenchMemory();
