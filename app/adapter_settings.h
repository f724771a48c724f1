// The settings of the adapters' adapters.conf the door itself needs, read
// once, before the caller is asked for a file, with the same reader the
// adapters and tormali-check use: each means the same in every program.
#pragma once
#include <cstdint>

#include "chain/settings.h"

// The tools' own time cap when the setting gives none.
constexpr int32_t default_tool_time_cap = 60;

// Reads TORMALI_FORMATS into app.formats and TORMALI_TIME_CAP into
// app.tool_time_cap, the environment winning over the file; the defaults,
// with a line on the sysop's console, when adapters.conf cannot be read.
void read_adapter_settings();

// The kept verdicts' settings (kept_settings) as the same read gave them,
// for kept_start; null when adapters.conf could not be read.
const setting* adapter_settings_for_kept();

// A whole number of seconds above zero, or default_tool_time_cap; held
// to a day.
int32_t parse_tool_time_cap(const char* value);
