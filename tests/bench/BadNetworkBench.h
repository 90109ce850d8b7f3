// Timings of the IDE's start and window on a bad network.
#pragma once

// Prints, against a healthy start in the same run, how long the IDE's start is held (the median
// of several starts) and the longest pause of its message loop during the first 15 s, with four
// favicon hosts of each kind (connects never answered, accepted and silent, behind a name server
// that never answers), at a first start with every default behind that name server (Google's
// favicon and the quote host), and with a quote host that never answers. Everything is on
// loopback.
void BenchBadNetwork();
