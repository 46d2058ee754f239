// One run of pixconvert: any picture into a one-bit target. The run lives
// in a library of its own so that tests may call it in-process; the
// executable only links it.
#ifndef PIXQUILL_APP_PIXCONVERT_H
#define PIXQUILL_APP_PIXCONVERT_H

#include "app/frame.h"

// Runs pixconvert on its argument vector and answers the exit status: done
// (the destination or the asked-for answer was written), failed (a
// message on standard error) or usage (the command line was wrong).
ExitStatus pixconvert_run(int argc, const char* const argv[]);

#endif  // PIXQUILL_APP_PIXCONVERT_H
