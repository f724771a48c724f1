// The sysop's record files (TORMALI.JSONL, TORMALI.LOG): opened to append,
// created private (0600) when missing, never through a symbolic link and
// never anything but a plain file, so nobody who can write the directory
// can point a record at another file. A file already there keeps its mode:
// a sysop who wants the BBS's group to read it sets 0640 once.
#pragma once
#include <cstdio>

// Opens host_path for appending; null when it cannot be opened, with errno
// (ELOOP for a symbolic link in its place, EINVAL for no plain file).
std::FILE* record_file_open(const char* host_path);
