// The directory archives are extracted into and scanned in. It is the
// door's own: made by it, or taken over empty, and marked so by a file
// beside it (WORK.tormali-work for WORK), on which one test at a time holds
// a lock. Beside it and not inside, no extraction can write the mark and no
// scan looks at it; a member of any name is just a member.
#pragma once

// What the mark's name adds to the work directory's.
constexpr char work_mark_suffix[] = ".tormali-work";
// The hidden mark inside the directory that earlier versions of the door
// kept: a directory holding it and no mark beside is the door's still.
constexpr char work_old_mark_name[] = ".tormali-work";

// What one run holds of the work directory.
struct work_directory_state {
    int lock_handle;  // the mark, locked; -1 while no test holds it
};
extern work_directory_state work_directory_held;
constexpr work_directory_state work_directory_at_load = {-1};
// Back to the record at load, a lock still held (a run that ended in the
// middle of a test) given up.
void work_directory_reset();

// Makes the work directory ready for one test: created when missing,
// refused unless it is the door's own and safe to empty, locked (waiting
// for another node's test to end) and emptied. Ends the run (errorlevel 1)
// when any of that fails, before anything in it is touched.
void prepare_work_directory();
// Empties the work directory after a test and gives the lock up, so the
// next caller's scan sees only that caller's files.
void empty_work_directory();
// Leaves the adapters' mark of an incomplete extraction in the work
// directory, for an extractor that could not run or was stopped and so
// could leave none itself: the scan then never reads an empty or half
// filled directory as clean.
void mark_extraction_incomplete();
