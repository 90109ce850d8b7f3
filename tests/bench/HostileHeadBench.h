// The IDE's process beside a favicon host that sends an endless response head.
#pragma once

// Prints the memory growth and the CPU of the IDE's process over its first 20 s with four
// favicon hosts that send "X-n: <4000 bytes>" header lines without end, against the same start
// with four hosts that answer at once, and the goal (under 16 MB, under 5 % of a core).
void BenchHostileHead();
