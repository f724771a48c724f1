// A copy of a file of the caller's, for the scanner: never a hard link
// where the chain works on the copy, so nothing it does can reach the
// caller's file in the file area.
#pragma once

// Copies the file at from to the new file to (made, never replaced);
// false, with nothing left at to, when it could not be copied whole.
bool file_copy(const char* from, const char* to);
