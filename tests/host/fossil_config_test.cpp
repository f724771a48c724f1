// What a sysop may write into DOOR_COM<n>, and what the driver makes of it.
#include <gtest/gtest.h>

#include <string>

#include "host/linux/fossil_port.h"

namespace {

TEST(fossil_config, each_value_names_one_kind_of_connection) {
    const struct {
        const char* value;
        bool valid;
        fossil_line_kind kind;
        int fd;
        bool telnet;
        const char* device;
        bool utf8 = false;
    } cases[] = {
        {nullptr, true, fossil_line_kind::stdio, -1, false, ""},
        {"", true, fossil_line_kind::stdio, -1, false, ""},
        {"stdio", true, fossil_line_kind::stdio, -1, false, ""},
        {"stdio,telnet", true, fossil_line_kind::stdio, -1, true, ""},
        {"fd:0", true, fossil_line_kind::descriptor, 0, false, ""},
        {"fd:17,telnet", true, fossil_line_kind::descriptor, 17, true, ""},
        {"FD:3,Telnet", true, fossil_line_kind::descriptor, 3, true, ""},
        {"/dev/ttyS0", true, fossil_line_kind::serial, -1, false, "/dev/ttyS0"},
        {"/dev/ttyUSB0,telnet", true, fossil_line_kind::serial, -1, false, "/dev/ttyUSB0,telnet"},
        {"stdio,utf8", true, fossil_line_kind::stdio, -1, false, "", true},
        {"fd:4,telnet,utf8", true, fossil_line_kind::descriptor, 4, true, "", true},
        {"fd:4,UTF8,telnet", true, fossil_line_kind::descriptor, 4, true, "", true},
        {"/dev/ttyS1,utf8", true, fossil_line_kind::serial, -1, false, "/dev/ttyS1", true},
        {"fd:4,utf8,utf8", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,telnet,telnet", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,utf8x", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,telnetutf8", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:-1", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:3x", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:99999999999", false, fossil_line_kind::stdio, -1, false, ""},
        {"stdio,", false, fossil_line_kind::stdio, -1, false, ""},
        {"stdio,ssh", false, fossil_line_kind::stdio, -1, false, ""},
        {"ttyS0", false, fossil_line_kind::stdio, -1, false, ""},
        {"socket", false, fossil_line_kind::stdio, -1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        fossil_config config;
        ASSERT_EQ(fossil_config_parse(c.value, &config), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(config.kind, c.kind);
        EXPECT_EQ(config.fd, c.fd);
        EXPECT_EQ(config.telnet, c.telnet);
        EXPECT_STREQ(config.device, c.device);
        EXPECT_EQ(config.utf8, c.utf8);
    }
}

TEST(fossil_config, a_device_path_too_long_to_hold_is_refused_not_cut) {
    std::string path = "/dev/" + std::string(fossil_device_path_capacity, 'x');
    fossil_config config;
    EXPECT_FALSE(fossil_config_parse(path.c_str(), &config));
    path.resize(fossil_device_path_capacity - 1);
    EXPECT_TRUE(fossil_config_parse(path.c_str(), &config));
    EXPECT_EQ(config.device, path);
}

}  // namespace
