#include "areadb/main_sequence.h"

int main(int argc, char** argv) { return kelmo::ProgramMain(argc, argv); }
