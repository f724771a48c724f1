#include "check/check_settings.h"

#include <cstdlib>

#include "chain/settings.h"

bool check_settings_read(const std::string& adapter_dir, check_settings* settings,
                         std::string* why) {
    // Every setting at once, the tools' ones too: the extraction runs in
    // this program, and the scan adapter and every job of a sweep inherit
    // them, so the sysop's file is read by one sh a run.
    char reason[settings_why_length + 1];
    if (!settings_take_exported(adapter_dir.c_str(), "TORMALI_", false, reason)) {
        *why = std::string("the adapters' settings could not be read: ") + reason;
        return false;
    }
    const char* dir = std::getenv("TORMALI_CHECK_DIR");
    const char* record = std::getenv("TORMALI_CHECK_RECORD");
    if (dir != nullptr && dir[0] != '\0') {
        settings->base = dir;
    } else {
        const char* tmpdir = std::getenv("TMPDIR");
        settings->base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    }
    settings->record = record != nullptr ? record : "";
    settings->record_by_default = record == nullptr;
    return true;
}
