// What an unpacking tells the sysop and the door's record of the test: a
// line on the console, and a reason line in the report file the door names
// in TORMALI_REPORT. Any reason given means the archive is not known to be
// clean.
#pragma once

constexpr int report_text_length = 511;

// The name the console lines begin with ("pkunzip", "arj", "unpack").
void report_set_name(const char* name);

// A line for the sysop on the console (standard error).
void report_say(const char* text);

// Records why the extraction is not complete: on the console and in the
// report file, once per distinct text.
void report_incomplete(const char* why);

// Appends "key=value" to the report file (the scanner's engine, database,
// daemon, virus and reason lines), the value on one line.
void report_record(const char* key, const char* value);

// True once any reason has been recorded.
bool report_any_incomplete();

// Puts the report back as at program start.
void report_reset();
