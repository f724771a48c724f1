// tormali-check's own two settings, read with the adapters' ones (all of
// them put into the environment) as the adapters read theirs: from
// adapters.conf beside them (or the file TORMALI_ADAPTERS_CONF names), a
// variable of the same name in the environment winning over the file.
//   TORMALI_CHECK_DIR     where the private directories are made; unset or
//                         empty: $TMPDIR, else /tmp
//   TORMALI_CHECK_RECORD  the JSON Lines file the record of each test goes
//                         to; unset: TORMALI.JSONL in the user's state
//                         directory (check/record_place.h); empty: no record
#pragma once
#include <string>

struct check_settings {
    std::string base;  // where the private directories are made
    std::string record;  // the record's file named by the setting; empty: none
    bool record_by_default = false;  // no setting: the state directory's
};

// Reads the settings; false with a reason for the sysop when the adapters'
// settings file cannot be read (the adapters would refuse it too).
bool check_settings_read(const std::string& adapter_dir, check_settings* settings, std::string* why);
