// How WebKit hands the page's frames to the window: on a machine without a GPU render node (Xvfb in
// CI, many VMs) its buffer-sharing renderer leaves the web view blank, so there it shares frames
// through plain memory instead.
#pragma once

namespace platform {

// Call before the first web view; a choice made in the environment by the user stands.
void chooseWebRenderer();

}  // namespace platform
