// Where the door's tool adapters are, so that the door reads the sysop's
// adapters.conf the adapters read.
#pragma once

// Writes to out the directory of the pkunzip the door would run (current
// directory, then PATH; name, .COM, .EXE), links followed to the real
// file, as the adapter itself finds its shared parts. False when there is
// none, or its directory would not fit capacity.
bool find_adapter_directory(char* out, int capacity);
