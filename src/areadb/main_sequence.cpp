/*
 * Prints the version banner and answers exit code 0.
 */
#include "areadb/main_sequence.h"

#include "console/stdio.h"

namespace kelmo {

int ProgramMain(int, char**) {
  Out("\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\n");
  return 0;
}

}  // namespace kelmo
