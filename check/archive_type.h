// Which adapter tests an upload, told by its content and never by its name.
#pragma once
#include "chain/format.h"

enum class archive_type { zip, arj, other };

// The adapter for a file whose bytes hold these archives (format_scan's
// hits, in order of offset): the first one found picks pkunzip for a ZIP
// and arj for an ARJ, as the door would test it; anything else, a file
// holding no archive at all among them, goes to unpack, which tests every
// format the chain knows and a file that holds none as it is. Whichever it
// is, every archive in the file is unpacked.
archive_type archive_type_of(const format_hit* hits, int count);
