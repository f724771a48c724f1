// The directory archives are extracted into and scanned in.
#pragma once

// Makes sure the work directory exists, creating it when missing; ends the
// run (errorlevel 1) when it cannot be created.
void prepare_work_directory();
// Leaves the work directory empty after a test, so the next caller's scan
// sees only that caller's files.
void empty_work_directory();
