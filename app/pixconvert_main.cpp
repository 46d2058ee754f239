/*
 * Passes the command line to pixconvert_run and returns that run's exit status as main's int.
 */
#include "app/pixconvert.h"

int main(int argc, char* argv[]) { return static_cast<int>(pixconvert_run(argc, argv)); }
