/*
 * One settings_read call fills a single array, whose first two slots go to app and whose rest is
 * copied into kept_values for adapter_settings_for_kept to lend out. The read has to come before
 * that getter is used, since until it succeeds the getter gives null.
 */
#include "app/adapter_settings.h"

#include <cstdio>

#include "app/adapter_place.h"
#include "app/app_state.h"
#include "app/formats.h"
#include "chain/kept_verdict.h"
#include "chain/settings.h"
#include "host/dos.h"

namespace {

constexpr char time_cap_setting[] = "TORMALI_TIME_CAP";
constexpr int32_t longest_time_cap = 86400;
constexpr int console_line_capacity = 160;

}  // namespace

int32_t parse_tool_time_cap(const char* value) {
    int32_t seconds = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return default_tool_time_cap;
        // Adding stops once the cap is reached, so the largest value is 86399 * 10 + 9 = 863999
        // and no run of digits overflows; later characters are still checked.
        if (seconds < longest_time_cap) seconds = seconds * 10 + (*p - '0');
    }
    // An empty value and one of only zeros both end here.
    if (seconds == 0) return default_tool_time_cap;
    return seconds < longest_time_cap ? seconds : longest_time_cap;
}

namespace {

// The kept verdicts' settings as the one read gave them; none when it failed.
setting kept_values[kept_settings_count];
bool kept_values_read = false;

}  // namespace

const setting* adapter_settings_for_kept() {
    return kept_values_read ? kept_values : nullptr;
}

void read_adapter_settings() {
    // Cleared first, so that a failed repeat read does not leave an earlier read's values on
    // offer.
    kept_values_read = false;
    char directory[dos_host_path_capacity];
    const bool found = find_adapter_directory(directory, sizeof directory);
    // The kept verdicts' settings in the same read: theirs then costs none.
    setting settings[2 + kept_settings_count] = {{formats_setting, false, ""},
                                                 {time_cap_setting, false, ""}};
    // Slot 2 + i belongs to kept_settings[i]; the copy into kept_values relies on the same offset.
    for (int i = 0; i < kept_settings_count; ++i) settings[2 + i] = {kept_settings[i], false, ""};
    char why[settings_why_length + 1];
    if (!settings_read(found ? directory : "", settings, 2 + kept_settings_count, true, why)) {
        char line[console_line_capacity + settings_why_length];
        std::snprintf(
            line, sizeof line, "\nadapters.conf could not be read (%s); the door tests %s.\n",
            found ? why : "no pkunzip in the current directory or along PATH", default_formats);
        dos_write_stdout(line);
        parse_formats(default_formats, &app.formats);
        app.tool_time_cap = default_tool_time_cap;
        return;
    }
    for (int i = 0; i < kept_settings_count; ++i) kept_values[i] = settings[2 + i];
    kept_values_read = true;
    parse_formats(settings[0].set ? settings[0].value : default_formats, &app.formats);
    app.tool_time_cap = settings[1].set ? parse_tool_time_cap(settings[1].value) : default_tool_time_cap;
}
