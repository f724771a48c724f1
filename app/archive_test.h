// The two tests of an archive: extraction, scan, verdict and log.
#pragma once

// Tests file_name as an archive of app.extension on the ZIP test's path:
// pkunzip for ZIP, unpack for every other extension but ARJ, then the
// scan whatever it said.
void test_zip_archive();
// Tests file_name as an ARJ archive: arj, then the scan unless arj failed
// in a way that leaves nothing worth scanning.
void test_arj_archive();
