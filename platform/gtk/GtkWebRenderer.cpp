/*
 * Looks for a GPU render node and, when there is none, sets the environment variable that turns
 * WebKit's DMA-BUF renderer off.
 */
#include "platform/gtk/GtkWebRenderer.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "platform/Log.h"

namespace platform {
namespace {

constexpr const char* kDisableDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool hasRenderNode() {
    std::error_code ec;
    // With the error code a missing directory gives an empty loop, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

}  // namespace

void chooseWebRenderer() {
    if (g_getenv(kDisableDmabuf) || hasRenderNode()) return;
    g_setenv(kDisableDmabuf, "1", TRUE);
    log("No GPU render node (/dev/dri/renderD*): web pages are drawn through shared memory");
}

}  // namespace platform
