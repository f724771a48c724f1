// The program the BBS starts for one caller, with the file area as its
// argument.
#include "app/main_flow.h"
#include "chain/orphans.h"

int main(int argc, char** argv) {
    // Tools a killed door left running stop before this one uses any work
    // directory; this door's own carry its mark.
    orphans_stop();
    orphans_mark_owner();
    door_main_flow(argc, argv);
}
