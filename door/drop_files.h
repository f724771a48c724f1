// The BBS's drop files: DORINFO1.DEF, or DOOR32.SYS where there is none,
// read at session start; EXITINFO.BBS read then and written back at session
// end.
#pragma once

constexpr int join_path_capacity = 80;

// directory + "\" (unless it ends in one) + name, in one static buffer that
// the next call overwrites; the name alone for an empty directory.
const char* join_path(const char* directory, const char* name);

// A length-prefixed string of at most n characters to a NUL-terminated one.
void counted_to_string(char* destination, const unsigned char* source, int n);
// A NUL-terminated string to a length-prefixed one of at most n characters.
void string_to_counted(unsigned char* destination, int n, const char* source);

// Reads DORINFO1.DEF (or DOOR32.SYS) and EXITINFO.BBS into door_control;
// on a missing or unusable caller file prints the failure and ends the
// process (errorlevel 0).
void read_drop_files();
// Refuses DOOR32.SYS for the sysop, naming the line and what is wrong with
// it, and ends the process (errorlevel 0).
[[noreturn]] void door32_refusal(int line, const char* why);
// Writes EXITINFO.BBS back when its record was read.
void write_exitinfo();
