// The key of the signatures a scan would use now, for verdicts kept under
// it: a daemon's VERSION answer or clamscan's database version, and a
// digest of the database directory's files (a sysop's own .ndb added
// changes no version number).
#pragma once
#include <ctime>
#include <string>

// A digest (16 hex digits) of the names, sizes and modification times of
// the files in dir (or of dir itself, a single database file), and the
// newest of those times. False when it cannot be read.
bool database_digest(const std::string& dir, std::string* hex, time_t* newest);
