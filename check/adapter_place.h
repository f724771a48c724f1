// Where the adapters (pkunzip, arj, unpack, scan and their shared parts) are:
//   1. the directory TORMALI_TOOLS names, when set and not empty;
//   2. ../libexec/tormali beside this program's own directory, as installed;
//   3. the source tree's tools/, when this program is the one in the build
//      directory it was built in.
#pragma once
#include <string>

// The adapters' directory; false with a reason for the sysop when none of
// the places above holds them.
bool adapter_place_find(std::string* dir, std::string* why);
