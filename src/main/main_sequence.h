// The program's main sequence: banner, command line, loading, actions in fixed order, save.
#pragma once

#include "base/exit_steps.h"
#include "base/text.h"

namespace kelmo {

// Runs the main sequence; answers the exit code (fatal errors end the process themselves).
ExitCode ProgramMain(int argc, char** argv);

// The arguments behind argv[0], joined by single blanks, upper-cased through the national
// table, with one blank in front; at most 255 characters.
Text GatherCommandText(int argc, char** argv);

// The usage text, line by line.
void WriteUsage();

// Answers --help or --version on standard output before anything else runs; true when one
// was asked for (the first of the two on the command line wins).
bool AnswerInfoRequest(int argc, char** argv);

}  // namespace kelmo
