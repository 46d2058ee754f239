/*
 * Passes the process's arguments to pixquill_run and exits with its status as an int.
 */
#include "app/run.h"

int main(int argc, char* argv[]) { return static_cast<int>(pixquill_run(argc, argv)); }
