// The mark of an extraction not known to be complete: a directory at the
// top of the work directory, holding the archive itself for the scanner to
// look into with its own archive handling. The scan never reads a work
// directory holding one as clean. It is made before anything is unpacked
// and taken away only when everything was, so that an unpacking that dies
// half-way, or a disk too full for anything more, leaves it in place.
#pragma once
#include <cstdint>

constexpr char mark_prefix[] = "tormali-incomplete.";
constexpr int mark_path_length = 4095;

// Makes a fresh mark in the directory dest (by mkdtemp: no member of an
// archive can have taken its name); false when it cannot be made. Its path
// goes into path, its name (within path) into *name.
bool mark_make(const char* dest, char (&path)[mark_path_length + 1], const char** name);

// Puts the archive into the mark for the scanner: a hard link, else a copy,
// unless it is larger than size_cap (the scanner would not look into it
// either). The name inside ends in ".ext".
void mark_fill(const char* path, const char* archive, const char* ext, uint64_t size_cap);

// Takes the mark away after a complete extraction; false when it stays.
bool mark_remove(const char* path);
