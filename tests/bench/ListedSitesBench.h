// Timings of the start with sites of the user's own list.
#pragma once

// Prints the add-in's start with no listed site against one with 16 (the most the list takes):
// first and second start with favicons and the quote window off, and a second start that shows
// every site's icon from its warm cache file. The settings folder that was there is put back.
void BenchListedSites();
