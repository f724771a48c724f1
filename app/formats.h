// TORMALI_FORMATS: the extensions a caller may test, a setting of the
// adapters' own adapters.conf.
#pragma once

#include "app/app_state.h"

constexpr char formats_setting[] = "TORMALI_FORMATS";
constexpr char default_formats[] = "ZIP ARJ";

// Longest refusal line: every extension enabled, on two screen lines.
constexpr int format_refusal_capacity = 160;

// Fills list from a value of the setting: blank-separated words of 1 to 3
// letters or digits, upper-cased, each taken once, at most format_capacity
// of them, in their order. Every other word is left out with a line on the
// sysop's console; a value that leaves none gives the default, ZIP ARJ.
void parse_formats(const char* value, format_list* list);

// True when extension (without its dot) is one the caller may test.
bool format_enabled(const char* extension);

// The refusal of an extension not enabled: " This version of TORMALI
// tests only .ZIP, .ARJ or .LZH files." after a line end, broken after a
// comma where it would pass the screen's width.
void format_refusal_line(const format_list& list, char (&line)[format_refusal_capacity]);
