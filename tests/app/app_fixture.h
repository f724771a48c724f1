// A door node for the application's tests: TORMALI.CFG, drop files for a
// remote ANSI caller, a file area, a work directory and stub programs for
// pkunzip, arj and scan on PATH, beside the adapters' loader.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// The control sequence introducer, for the colours the caller receives.
inline const std::string csi = "\x1b[";

inline const std::string closing_prompt =
    "\n\r                      <Press any key to return to the BBS>";

// Names a parameterised test after the name field of its case.
struct case_name {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& test_case) const {
        return test_case.param.name;
    }
};

// A test name made of text: every character but letters and digits
// becomes '_', and the case's index follows.
std::string identifier(const std::string& text, size_t index);

// True when text ends with tail.
bool ends_with(const std::string& text, const std::string& tail);
bool contains(const std::string& text, const std::string& part);

// The source tree's tools/adapter-lib.sh, the adapters' loader.
std::string adapters_loader();

// Settings of the adapters a test's environment could hold; each test
// starts without them.
inline const char* const adapter_settings[] = {"TORMALI_FORMATS", "TORMALI_TIME_CAP",
                                               "TORMALI_ADAPTERS_CONF", "TORMALI_UNPACK",
                                               "TORMALI_CACHE", "XDG_CACHE_HOME"};

class app_test : public door_test {
   public:
    void SetUp() override;
    void TearDown() override;

    std::string path_of(const std::string& name) const { return path(name); }

    // The session layer, the fake host and the application as at load; in
    // the application's tests it stands for the free function of that name,
    // which leaves the application alone.
    static void reset_program_state();

    // TORMALI.CFG with the given text.
    void write_config(const std::string& text);
    // TORMALI.CFG naming the node's drop files and this work directory.
    void write_config_with_work_directory(const std::string& work_directory, int log_switch = 1);
    // DORINFO1.DEF of a remote ANSI caller in the given directory.
    void write_dorinfo(const std::string& directory);
    // Points the session layer at the node's drop files, as the
    // configuration would, for tests that call one step alone.
    void use_drop_files();

    // A stub program on PATH: writes its arguments, one a line, into
    // <name>.args in the node, runs body, then exits with exit_code.
    void stub(const std::string& name, int exit_code, const std::string& body = "");
    // Takes a program off PATH, so it cannot be started.
    void remove_stub(const std::string& name);
    // What the stub received, or "" when it never ran.
    std::string arguments_of(const std::string& name) const;
    bool ran(const std::string& name) const;
    // The names left in a directory, sorted.
    std::vector<std::string> entries_of(const std::string& directory) const;

    // Runs the door as the BBS starts it, with the caller typing keys, and
    // answers the errorlevel.
    int run_door(const std::vector<std::string>& arguments, const std::string& keys);
    // The same with the node's file area as the one argument.
    int run_door(const std::string& keys) { return run_door({file_area}, keys); }

    std::string drop_dir, work_dir, file_area, bin_dir;
    int32_t clock_at_start = 0;
    // Seconds the fake clock moved on during the run: the pauses.
    int seconds_paused() const { return fake_host.clock_seconds - clock_at_start; }

   private:
    struct saved_setting {
        const char* name;
        bool set;
        std::string value;
    };
    std::string saved_path_;
    std::vector<saved_setting> saved_settings_;
};
