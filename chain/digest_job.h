// The SHA-256 of a file made on a thread of its own, beside whatever the
// program does meanwhile: the door hashes the caller's archive while its
// extractor runs, so the hash costs the caller no wait. One at a time.
#pragma once
#include <cstdint>

// Starts digesting the file open at fd, which the job takes over and
// closes once read. Where no thread can be had, digests it at once.
void digest_job_start(int fd);

// A descriptor that turns readable once the digest is done, for a wait
// that watches other things too; -1 when no job was started.
int digest_job_wake_fd();

// True once the digest is done; false while it runs or when none started.
bool digest_job_done();

// Waits for the digest; its size and lower-case hex SHA-256, as
// digest_descriptor gives them. False when none was started or the file
// could not be read.
bool digest_job_wait(uint64_t* size, char* sha256_hex);

// Waits for a job still running and forgets it, for the next start.
void digest_job_reset();
