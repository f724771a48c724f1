// TORMALI.LOG: one dated line per logged test.
#pragma once
#include <cstdint>

// Appends the line for the file under test with the status texts of the
// extraction and the scan; tells the sysop when the log cannot be opened.
void write_test_log(int16_t extract_result, int16_t scan_result);
