// Notifications the desktop device shows: GIO notifications of an application registered on the
// session bus for the bundle's identifier; clicking one opens it (the push client's "opened" path).
#include <gio/gio.h>

#include <map>

#include "platform/Bundle.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/gtk/GtkDevice.h"

namespace platform {
namespace {

// Registered under this bare name, but the notification refers to it with the "app." prefix, which
// is how GIO addresses an action that belongs to the application.
constexpr const char* kOpenAction = "tsr-open-notification";

class DesktopNotifications {
public:
    static DesktopNotifications& shared() {
        static DesktopNotifications instance;
        return instance;
    }

    void show(const Json& notification, std::function<void()> opened) {
        GApplication* app = application();
        if (!app) return;
        // Gives an empty string for a missing key or a value that is not a string, so the code
        // below has just one case to test.
        auto text = [&](const char* key) {
            auto it = notification.find(key);
            return it != notification.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const std::string id = text("notificationId");
        std::string title = text("title");
        if (title.empty()) title = windowTitle();
        GObjectPtr<GNotification> shown(g_notification_new(title.c_str()));
        if (!text("body").empty()) g_notification_set_body(shown.get(), text("body").c_str());
        // The id travels inside the notification as its target and comes back as the parameter of
        // onOpen(). The "s" has to match the string type the action is created with in
        // application().
        g_notification_set_default_action_and_target(shown.get(), (std::string("app.") + kOpenAction).c_str(), "s", id.c_str());
        // A second notification with the same id replaces the first on the desktop, and the
        // assignment below replaces its callback in step.
        g_application_send_notification(app, id.empty() ? nullptr : id.c_str(), shown.get());
        openers_[id] = std::move(opened);
    }

private:
    static std::string windowTitle() {
        auto bundle = Bundle::mainBundle();
        Json name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : Json();
        return name.is_string() ? name.get<std::string>() : "Tessaro";
    }

    // Registered once; none (after one log line) where no session bus is.
    GApplication* application() {
        if (tried_) return app_.get();
        // Set before the attempt, so a failure is remembered too: later calls return the null app_
        // at once and do not log again.
        tried_ = true;
        auto bundle = Bundle::mainBundle();
        Json id = bundle ? bundle->objectForInfoDictionaryKey("CFBundleIdentifier") : Json();
        std::string appId = id.is_string() ? id.get<std::string>() : "";
        // GApplication accepts only well-formed reverse-DNS identifiers, so a missing or malformed
        // bundle identifier falls back to a fixed one.
        if (!g_application_id_is_valid(appId.c_str())) appId = "org.orvane.tessaro.App";
        // Non-unique, so a second process with the same identifier runs on its own instead of
        // forwarding to the first.
        GObjectPtr<GApplication> app(g_application_new(appId.c_str(), G_APPLICATION_NON_UNIQUE));
        GObjectPtr<GSimpleAction> open(g_simple_action_new(kOpenAction, G_VARIANT_TYPE_STRING));
        // The raw pointer stays good because the one instance is a function-local static that
        // lives until the process exits.
        g_signal_connect(open.get(), "activate", G_CALLBACK(onOpen), this);
        g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(open.get()));
        GError* raw = nullptr;
        if (!g_application_register(app.get(), nullptr, &raw)) {
            GErrorPtr error(raw);
            platform::log(std::string("Desktop notifications are not available: ") + (error ? error->message : "no session bus"));
            return nullptr;
        }
        app_ = std::move(app);
        return app_.get();
    }

    static void onOpen(GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* self = static_cast<DesktopNotifications*>(data);
        const std::string id = parameter ? g_variant_get_string(parameter, nullptr) : "";
        auto it = self->openers_.find(id);
        if (it == self->openers_.end()) return;
        // Moved out and erased before the call: a notification opens once, and a callback that
        // shows a new one under the same id does not lose its entry.
        auto opened = std::move(it->second);
        self->openers_.erase(it);
        if (opened) opened();
    }

    GObjectPtr<GApplication> app_;
    bool tried_ = false;
    std::map<std::string, std::function<void()>> openers_;
};

}  // namespace

void GtkDevice::showUserNotification(const Json& notification, std::function<void()> opened) {
    // The base gets no callback, as `opened` goes to the desktop notification below.
    Device::showUserNotification(notification, nullptr);  // observers see it too
    DesktopNotifications::shared().show(notification, std::move(opened));
}

}  // namespace platform
