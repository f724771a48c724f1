#include "check/check_settings.h"

#include <cstdlib>

#include "chain/settings.h"

bool check_settings_read(const std::string& adapter_dir, check_settings* settings,
                         std::string* why) {
    setting values[] = {{"TORMALI_CHECK_DIR", false, ""}, {"TORMALI_CHECK_RECORD", false, ""}};
    char reason[settings_why_length + 1];
    if (!settings_read(adapter_dir.c_str(), values, 2, false, reason)) {
        *why = std::string("the adapters' settings could not be read: ") + reason;
        return false;
    }
    const setting& dir = values[0];
    const setting& record = values[1];
    if (dir.value[0] != '\0') {
        settings->base = dir.value;
    } else {
        const char* tmpdir = std::getenv("TMPDIR");
        settings->base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    }
    settings->record = record.value;
    settings->record_by_default = !record.set;
    return true;
}
