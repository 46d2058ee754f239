/*
 * Passes the command line to quillpix_run, which turns a text picture back into a WBMP, and
 * returns its exit status.
 */
#include "app/run.h"

int main(int argc, char* argv[]) { return static_cast<int>(quillpix_run(argc, argv)); }
