// The BBS's drop files: DORINFO1.DEF read at session start, EXITINFO.BBS
// read then and written back at session end.
#pragma once

constexpr int join_path_capacity = 80;

// directory + "\" (unless it ends in one) + name, in one static buffer that
// the next call overwrites; the name alone for an empty directory.
const char* join_path(const char* directory, const char* name);

// A length-prefixed string of at most n characters to a NUL-terminated one.
void counted_to_string(char* destination, const unsigned char* source, int n);
// A NUL-terminated string to a length-prefixed one of at most n characters.
void string_to_counted(unsigned char* destination, int n, const char* source);

// Reads DORINFO1.DEF and EXITINFO.BBS into door_control; on a missing or
// short DORINFO1.DEF prints the failure and ends the process (errorlevel 0).
void read_drop_files();
// Writes EXITINFO.BBS back when its record was read.
void write_exitinfo();
