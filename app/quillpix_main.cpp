#include "app/run.h"

int main(int argc, char* argv[]) { return quillpix_run(argc, argv); }
