// The sysop's adapters.conf as the adapters themselves read it: sh runs
// the adapters' own loader (adapter_load_config of adapter-lib.sh) and
// prints the values asked for, so the door and tormali-check see what the
// adapters would. A variable of the same name in the environment wins over
// the file.
#pragma once

// Longest value a setting can hold; a longer one makes the file unreadable
// rather than be cut.
constexpr int setting_value_length = 4095;
// Most settings one read asks for.
constexpr int settings_read_capacity = 32;
// Longest reason why the file could not be read.
constexpr int settings_why_length = 255;

struct setting {
    const char* name;  // the variable: capitals, digits and '_'
    bool set;          // set in the environment or the file, empty or not
    char value[setting_value_length + 1];
};

// Fills each setting from the environment, where a variable of its name
// wins, and the rest from adapters.conf as adapter_dir's adapter-lib.sh
// finds and loads it (TORMALI_ADAPTERS_CONF, the installed tree's system
// file, else the one beside the adapters; no file at all sets nothing).
// The loader's own complaints go to this program's standard error, or
// nowhere when quiet. False, with why, when the file had to be read and
// could not be: no loader, a file the loader refuses, a value too long.
bool settings_read(const char* adapter_dir, setting* settings, int count, bool quiet,
                   char (&why)[settings_why_length + 1]);

// Puts into this program's environment every variable whose name begins
// with prefix that the loader leaves exported once it has read
// adapters.conf (its defaults and the file's own additions, such as the
// path of an extractor), where the environment does not set it already:
// for a program that runs the chain's extractors itself, in the
// adapters' place. One sh for all of them. False, with why, as above.
// Once it has succeeded, settings_read answers names with this prefix from
// the environment alone.
bool settings_take_exported(const char* adapter_dir, const char* prefix, bool quiet,
                            char (&why)[settings_why_length + 1]);

// Forgets that settings_take_exported took the file's settings (for tests,
// which change the file between runs in one process).
void settings_forget();
