// The windowed mode when the runner was built without the desktop backend.
#include <cstdio>

#include "Runner.h"

int runWindowed(const RunOptions&) {
    fputs("tessaro-run: this build has no desktop window (configured with TSR_BUILD_GTK off); run the app with "
          "--headless\n",
          stderr);
    return 1;
}

int checkWebSandbox() {
    puts("this build has no desktop window, so no web sandbox");
    return 1;
}
