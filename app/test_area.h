// The door's private area of one test: every temporary file of the tools
// (the scanner's, the adapters' and tormali-unpack's scratch directories,
// their report) lives in it, as their TMPDIR. Made when a test takes the
// work directory, removed when it gives it up, on every way out; what a
// door killed with SIGKILL left is removed by the next door.
#pragma once

// Makes the area under $TMPDIR (or /tmp) and names it to the tools as their
// TMPDIR; 0, or the errno that kept it from being made.
int test_area_make();
// The directory the area is made in, for the sysop's message.
const char* test_area_base();
// Removes the area and hands the tools the door's own TMPDIR again.
void test_area_remove();
// Removes the areas of doors no longer running, at the door's start.
void test_area_sweep();
