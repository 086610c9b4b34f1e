// The windowed mode when the runner was built without the desktop backend.
#include <cstdio>

#include "Runner.h"

int runWindowed(const RunOptions&) {
    fputs("tessaro-run: this build has no desktop window (built without the GTK backend); run with --headless\n",
          stderr);
    return 1;
}
