// The program the BBS starts for one caller, with the file area as its
// argument.
#include "app/main_flow.h"

int main(int argc, char** argv) {
    door_main_flow(argc, argv);
}
