// One run of a command of the family: notice, command line, source read
// whole, then the destination. pixquill turns a WBMP into a text picture,
// quillpix a text picture back into a WBMP. A source "-" is standard input,
// a destination "-" standard output; "--version" and "--help" alone answer
// on standard output.
#ifndef PIXQUILL_APP_RUN_H
#define PIXQUILL_APP_RUN_H

// The exit status of a run.
enum class ExitStatus : int {
  done = 0,    // the destination, or the asked-for answer, was written
  failed = 1,  // an error message was written
  usage = 2,   // the command line was wrong: the usage text was printed
};

// Run the command on its argument vector and answer the exit status:
// pixquill, WBMP to text picture, and quillpix, text picture to WBMP.
ExitStatus pixquill_run(int argc, const char* const argv[]);
ExitStatus quillpix_run(int argc, const char* const argv[]);

#endif  // PIXQUILL_APP_RUN_H
