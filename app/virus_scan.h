// The virus scan of the extracted files and the verdict the caller sees.
#pragma once
#include <cstdint>

// The extractor a test ran: pkunzip, arj, or unpack for the extensions
// beside those two, which take the ZIP test's path.
enum archive_kind : uint8_t { archive_zip, archive_arj, archive_unpack };

// Runs scan over the work directory, shows the verdict for the kind of
// archive and logs the test when logging is on and the verdict is logged.
void scan_and_show_verdict(archive_kind kind, int16_t extract_result);
