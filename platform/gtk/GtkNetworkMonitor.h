// The desktop's network seen as the device's: GIO's network monitor (available, connectivity,
// metered) mapped onto reachability flags, its change signal calling the references back.
#pragma once
#include <gio/gio.h>

#include "platform/NetworkMonitor.h"

namespace platform {

class GtkNetworkMonitor : public NetworkMonitor {
public:
    GtkNetworkMonitor();
    ~GtkNetworkMonitor() override;

    std::optional<uint32_t> flags() const override;

    // The flags for what GIO reports.
    static uint32_t flagsFor(bool available, GNetworkConnectivity connectivity, bool metered);

private:
    static void onChanged(GNetworkMonitor* monitor, gboolean available, gpointer data);

    GNetworkMonitor* monitor_ = nullptr;  // GIO's own, never freed
    gulong handler_ = 0;
};

}  // namespace platform
