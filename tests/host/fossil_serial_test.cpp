// The serial driver on a device path, or on a descriptor the BBS handed
// over. A pseudo-terminal's slave stands in
// for the serial port: it takes every terminal setting but has no modem
// lines, so DCD and DTR themselves stay untested here.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "tests/host/fossil_test_line.h"

namespace {

struct serial_line : fossil_port_test {
    int modem = -1;  // the master: the far end of the line
    int watch = -1;  // the slave, held open to look at its settings
    termios original{};

    void SetUp() override {
        ASSERT_EQ(openpty(&modem, &watch, nullptr, nullptr, nullptr), 0);
        // A port as a getty might leave it: cooked, hang up on close, local.
        tcgetattr(watch, &original);
        original.c_cflag |= HUPCL | CLOCAL;
        cfsetospeed(&original, B9600);
        cfsetispeed(&original, B9600);
        tcsetattr(watch, TCSANOW, &original);
        tcgetattr(watch, &original);
        configure(ttyname(watch));
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        if (modem >= 0) close(modem);
        close(watch);
    }
    termios modes() const {
        termios t{};
        tcgetattr(watch, &t);
        return t;
    }
};

TEST_F(serial_line, opens_raw_8n1_with_carrier_detect_on_and_no_hang_up_on_close) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    termios line = modes();
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & CLOCAL, 0u) << "DCD must count";
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_EQ(line.c_cflag & HUPCL, 0u);
    EXPECT_TRUE(carrier()) << "a line without modem lines has carrier while it reads";
}

TEST_F(serial_line, set_baud_takes_the_rate_code_of_the_line_parameters) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    const struct {
        uint8_t parameters;
        speed_t speed;
    } rates[] = {{0x43, B300},  {0x63, B600},  {0x83, B1200},  {0xA3, B2400},
                 {0xC3, B4800}, {0xE3, B9600}, {0x03, B19200}, {0x23, B38400}};
    for (const auto& rate : rates) {
        uint16_t answer = fossil(fossil_fn_set_baud, 0, rate.parameters);
        EXPECT_NE(answer & fossil_status_carrier, 0) << "set baud answers the status";
        termios line = modes();
        EXPECT_EQ(cfgetospeed(&line), rate.speed) << std::hex << int{rate.parameters};
        EXPECT_EQ(cfgetispeed(&line), rate.speed) << std::hex << int{rate.parameters};
    }
}

TEST_F(serial_line, bytes_pass_both_ways) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("ATH\r");
    wait_pass();
    EXPECT_EQ(read_bytes(modem, 4), "ATH\r");
    ASSERT_EQ(write(modem, "y\r", 2), 2);
    std::string got;
    while (got.size() < 2 && wait_readable(watch)) got += take_received();
    EXPECT_EQ(got, "y\r");
}

TEST_F(serial_line, release_restores_the_settings_but_keeps_hupcl_off) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    fossil(fossil_fn_set_baud, 0, 0x23);
    fossil(fossil_fn_deinit);
    termios after = modes();
    EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "closing the port would drop the call";
    EXPECT_EQ(after.c_cflag | HUPCL, original.c_cflag);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_oflag, original.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), B9600);
}

TEST_F(serial_line, the_line_ending_is_lost_carrier) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    close(modem);
    modem = -1;
    EXPECT_FALSE(carrier());
}

TEST_F(serial_line, a_device_that_is_no_terminal_or_will_not_open_has_no_driver) {
    for (const char* path : {"/nonexistent/ttyS9", "/dev/null"}) {
        configure(path);
        EXPECT_EQ(fossil(fossil_fn_init), 0) << path;
    }
}

// A line the drop file handed over as a descriptor: set up the same way,
// its speed set, and given back open, flags and all, since the BBS owns it.
TEST_F(serial_line, a_handed_over_descriptor_is_a_serial_line_that_stays_open) {
    unsetenv("DOOR_COM1");
    const int flags = fcntl(watch, F_GETFL);
    ASSERT_EQ(fossil_driver_call(fossil_fn_hand_over, fossil_hand_over_serial,
                                 static_cast<uint16_t>(watch), 0),
              fossil_signature);
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    EXPECT_EQ(modes().c_cflag & CLOCAL, 0u) << "DCD must count";
    fossil(fossil_fn_set_baud, 0, 0x23);
    const termios set = modes();
    EXPECT_EQ(cfgetospeed(&set), B38400);
    send_text("ATH\r");
    wait_pass();
    EXPECT_EQ(read_bytes(modem, 4), "ATH\r");
    fossil(fossil_fn_deinit);
    ASSERT_TRUE(is_open(watch));
    EXPECT_EQ(fcntl(watch, F_GETFL), flags);
    EXPECT_EQ(modes().c_lflag, original.c_lflag);
}

}  // namespace
