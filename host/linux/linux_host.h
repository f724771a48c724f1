// How the parts of the Linux host reach each other. Nothing outside
// host/linux includes this.
#pragma once
#include <poll.h>

#include <csignal>

// ---- Serial driver side (fossil_*.cpp) ---------------------------------------

// Writes every byte still buffered for the caller.
void linux_fossil_flush();
// Descriptor to wait on for bytes from the caller, or -1 (no port open, or
// bytes already decoded and waiting or the connection gone: then *ready is
// set true).
int linux_fossil_wait_fd(bool* ready);
// Told after every wait what it saw of the descriptors it watched (count
// of them, or 0 when it saw nothing): the driver reads a line only when it
// may have received something since it was last found empty.
void linux_fossil_waited(const pollfd* waits, int count);
// Longest the door may wait before the driver must look at a line whose
// carrier no descriptor event tells of, or -1 for no limit.
int linux_fossil_wait_ms();
// True when fd is (or is a duplicate of) the caller's connection in use,
// or one released earlier in this run (it still leads to the caller).
bool linux_fossil_uses_fd(int fd);

// ---- Local keyboard and view side (keyboard.cpp, local_view.cpp) ---------------

// Told by the driver when it has opened a port: the local side looks, this
// once, whether its descriptors lead to the caller, and leaves them alone
// for good if so. Each also looks once when it first takes its descriptors.
void linux_keyboard_port_opened();
void linux_view_port_opened();

// Descriptor of the local keyboard to wait on, or -1 (none, or a decoded
// key already waiting: then *ready is set true).
int linux_keyboard_wait_fd(bool* ready);
// Milliseconds until a pending escape sequence times out, or -1 when no
// sequence is pending.
int linux_keyboard_wait_ms();
// Draws what changed on the local screen (or appends to the transcript).
void linux_view_flush();
// Gives the sysop's terminal back as it was; safe to call more than once
// and from a signal's way out.
void linux_view_restore();
// Gives the keyboard's terminal its own modes back; the same conditions.
void linux_keyboard_restore();
// Makes every way out of the process (exit, a fatal signal, an exception
// leaving main) give the terminal back; installed once, by the first part
// that changes the terminal.
void linux_local_restore_install();

// For tests: keys come from fd, read as from a pipe; -1 goes back to
// standard input as at load.
void linux_keyboard_use_fd(int fd);
// One pass of the keyboard at now_ms on the monotonic clock: takes what
// was typed, and times out an escape sequence. True when a key waits.
bool linux_keyboard_pass(long now_ms);

// ---- The whole host (host_reset.cpp) ------------------------------------------

// Puts the Linux host back as the program loads it: every port released and
// forgotten, the line, the keyboard and the view on the standard
// descriptors, the local screen blank, no stop asked for (for tests).
void linux_host_reset();

// ---- Signals (signals.cpp) ---------------------------------------------------------

// Set by SIGHUP and SIGTERM.
extern volatile std::sig_atomic_t linux_stop_requested;
// Set by SIGHUP alone: the terminal on standard input and output hung up.
extern volatile std::sig_atomic_t linux_hangup_received;
// Installs the handlers (SIGPIPE ignored) once; called by every part that
// needs them before its first use.
void linux_signals_install();
// A descriptor that turns readable when a stop signal has come.
int linux_stop_fd();
// Forgets every stop signal that came (for tests, which send them).
void linux_stop_forget();
// Sleeps until one of waits is ready, timeout_ms have passed or a stop
// signal comes, also one that came just before; answers what poll did
// (0 at once once a stop was asked for).
int linux_sleep(pollfd* waits, int count, int timeout_ms);
