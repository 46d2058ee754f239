// The family's two programs on the frame of app/frame.h: pixquill turns a
// WBMP into a text picture, quillpix a text picture back into a WBMP. Two
// arguments are always a source and a destination; "--version" and
// "--help" (or "-h") alone answer on standard output.
#ifndef PIXQUILL_APP_RUN_H
#define PIXQUILL_APP_RUN_H

#include "app/frame.h"

// Run the command on its argument vector and answer the exit status:
// pixquill, WBMP to text picture, and quillpix, text picture to WBMP.
ExitStatus pixquill_run(int argc, const char* const argv[]);
ExitStatus quillpix_run(int argc, const char* const argv[]);

#endif  // PIXQUILL_APP_RUN_H
