// Calls between the shared DOS services and the rest of a host.
#pragma once

// Before a child program starts: write every byte still buffered for the
// caller or the local view, so nothing is pending while the door waits.
void host_before_child();

// Descriptor the child's standard output and error go to.
int host_child_output_fd();

// While a child runs, called at least every 50 ms, before the door's own
// watch (dos_set_child_watch): true when the door has been asked to stop,
// so the child is ended and the wait cut short. The host also takes the
// child's output into the local view here, and writes what the watch sent
// the caller the pass before.
bool host_child_should_stop();

// After the child has ended and been reaped: the rest of its output.
void host_after_child();

// Writes the path of the running program's own file to out (capacity
// bytes with its NUL); false when the host cannot tell.
bool host_program_file(char* out, int capacity);
