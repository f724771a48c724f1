// The program the BBS starts for one caller, with the file area as its
// argument.
#include "app/main_flow.h"
#include "app/test_area.h"
#include "chain/orphans.h"

int main(int argc, char** argv) {
    // Tools a killed door left running stop before this one uses any work
    // directory; this door's own carry its mark. Then the areas such a door
    // left go, their tools being stopped.
    orphans_stop();
    orphans_mark_owner();
    test_area_sweep();
    door_main_flow(argc, argv);
}
