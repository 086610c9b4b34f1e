#include "platform/gtk/GtkNetworkMonitor.h"

namespace platform {

GtkNetworkMonitor::GtkNetworkMonitor() : monitor_(g_network_monitor_get_default()) {
    if (monitor_) handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(onChanged), this);
}

GtkNetworkMonitor::~GtkNetworkMonitor() {
    if (monitor_ && handler_) g_signal_handler_disconnect(monitor_, handler_);
}

void GtkNetworkMonitor::onChanged(GNetworkMonitor*, gboolean, gpointer data) {
    auto* self = static_cast<GtkNetworkMonitor*>(data);
    if (!self->simulated()) self->changed();
}

uint32_t GtkNetworkMonitor::flagsFor(bool available, GNetworkConnectivity connectivity, bool metered) {
    using namespace reachability;
    if (!available || connectivity == G_NETWORK_CONNECTIVITY_LOCAL) return 0;
    uint32_t flags = kReachable;
    // Behind a captive portal the user has to sign in first; with limited connectivity a
    // connection is still to be made.
    if (connectivity == G_NETWORK_CONNECTIVITY_PORTAL) flags |= kConnectionRequired | kInterventionRequired;
    if (connectivity == G_NETWORK_CONNECTIVITY_LIMITED) flags |= kConnectionRequired;
    // A metered network is most likely a mobile one.
    if (metered) flags |= kIsWWAN;
    return flags;
}

std::optional<uint32_t> GtkNetworkMonitor::flags() const {
    if (simulated() || !monitor_) return NetworkMonitor::flags();
    return flagsFor(g_network_monitor_get_network_available(monitor_), g_network_monitor_get_connectivity(monitor_),
                    g_network_monitor_get_network_metered(monitor_));
}

}  // namespace platform
