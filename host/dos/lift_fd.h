// Descriptors kept clear of a child's standard handles.
#pragma once

// A copy of fd at 3 or above with close-on-exec, fd itself closed; fd as it
// is when it is already above 2 (or -1). Setting up a child's 0, 1 and 2
// then never overwrites it, and close-on-exec never takes them away.
int lift_fd_above_standard(int fd);
