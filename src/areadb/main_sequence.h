// The program's main sequence: banner, command line, loading, actions in fixed order, save.
#pragma once

namespace kelmo {

// Runs the start-up steps and the main sequence; answers the exit code.
int ProgramMain(int argc, char** argv);

}  // namespace kelmo
