// The caller's choice of the file to test.
#pragma once

// Asks for the file name and checks it is a plain 8.3 name without
// wildcards; sets file_name and archive_path, or ends the run.
void ask_file_name();
