/*
 * Plays a phone in one fixed-size GTK window, built as a stack of overlays around the content of
 * the shown window. Presented controllers arrive through didPresent(), which draws alerts as
 * panels and puts other views in a layer over the content; didDismiss() undoes either. Automation
 * inputs become JavaScript that runPageScript() sends to the newest page, with script errors
 * coming back later as events. settle() turns the main loop until such work has calmed down, and
 * saveScreenshot() renders the result. Everything hangs off overlay_, so the constructor makes the
 * status bar and keyboard before buildWindow() stacks them.
 */
#include "platform/gtk/GtkDevice.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/gtk/GtkAlertPanel.h"
#include "platform/gtk/GtkBadgeView.h"
#include "platform/gtk/GtkBrowserSheet.h"
#include "platform/gtk/GtkDocumentViews.h"
#include "platform/gtk/GtkMailSheet.h"
#include "platform/gtk/GtkImagePickerSheet.h"
#include "platform/gtk/GtkKeyboardPanel.h"
#include "platform/gtk/GtkNetworkMonitor.h"
#include "platform/gtk/GtkStatusBarView.h"
#include "platform/gtk/GtkSystemSheets.h"
#include "platform/gtk/GtkToastView.h"
#include "platform/gtk/GtkViewPeer.h"
#include "platform/gtk/GtkWebRenderer.h"
#include "platform/gtk/GtkWebView.h"

namespace platform {
namespace {

constexpr const char* kStyle = R"css(
.tsr-status-clock { font-weight: bold; font-size: 15px; }
.tsr-status-network, .tsr-status-battery-text { font-weight: bold; font-size: 12px; }
.tsr-status-dark { color: #000; }
.tsr-status-light { color: #fff; }
.tsr-status-battery { border: 1.5px solid currentColor; border-radius: 3px; padding: 1px; }
.tsr-status-battery-level { background-color: currentColor; border-radius: 1px; }
.tsr-keyboard { background-color: #d1d3d9; }
.tsr-keyboard-accessory { background-color: #f0f1f3; border-top: 1px solid #b8bac0; color: #007aff; }
.tsr-keyboard-done { font-weight: bold; }
.tsr-keyboard-keys { padding-top: 12px; }
.tsr-keyboard-key { background-color: #fff; border-radius: 5px; font-size: 18px; color: #000;
                    box-shadow: 0 1px 0 #898a8d; }
.tsr-keyboard-dark { background-color: #2b2b2d; }
.tsr-keyboard-dark .tsr-keyboard-accessory { background-color: #1c1c1e; border-top-color: #3a3a3c; color: #0a84ff; }
.tsr-keyboard-dark .tsr-keyboard-key { background-color: #6b6b6e; color: #fff; box-shadow: 0 1px 0 #1c1c1e; }
.tsr-home-indicator { background-color: rgba(0, 0, 0, 0.8); border-radius: 3px; }
.tsr-document-preview { background-color: white; }
.tsr-pdf-pages { background-color: #8e8e93; padding: 8px; }
.tsr-document-bar { padding: 6px; background-color: rgba(242, 242, 242, 0.98); }
.tsr-alert-backdrop { background-color: rgba(0, 0, 0, 0.4); }
.tsr-alert-card { background-color: rgba(242, 242, 242, 0.98); border-radius: 14px; padding: 16px; }
.tsr-alert-title { font-weight: bold; font-size: 17px; }
.tsr-alert-message { font-size: 13px; }
.tsr-alert-buttons { margin-top: 10px; }
)css";

// Rounds to the nearest whole pixel and turns negatives into 0, as GTK sizes may not be negative
// here: 375.5 gives 376 and -3 gives 0.
int pixels(double points) { return std::max(0, static_cast<int>(std::lround(points))); }

std::string windowTitle() {
    if (auto bundle = Bundle::mainBundle()) {
        // The first non-empty string wins, so an empty display name falls through to the bundle
        // name.
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            Json name = bundle->objectForInfoDictionaryKey(key);
            if (name.is_string() && !name.get<std::string>().empty()) return name.get<std::string>();
        }
    }
    return "Tessaro";
}

// A view without a URL gives JSON null, so the event still carries its "url" key.
Json urlOf(const std::shared_ptr<WebView>& web) {
    auto url = web->url();
    return url ? Json(url->absoluteString()) : Json();
}

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
    // Takes back the string that openExternalURL() released, so it is freed on success and on
    // failure.
    std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
        GErrorPtr error(raw);
        TSRLog("Could not open %s in another application: %s", uri->c_str(), error ? error->message : "unknown error");
    }
}

}  // namespace

std::shared_ptr<GtkDevice> GtkDevice::create() {
    // gtk_init_check() reports a missing display by returning false, where gtk_init() would end
    // the process.
    if (!gtk_is_initialized() && !gtk_init_check()) {
        TSRLog("Cannot open a display for the application window");
        return nullptr;
    }
    return std::make_shared<GtkDevice>();
}

GtkDevice::GtkDevice() : css_(gtk_css_provider_new()) {
    chooseWebRenderer();
    gtk_css_provider_load_from_data(css_.get(), kStyle, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The desktop user's languages, from the locale ("en_US.UTF-8" becomes "en-US").
    DeviceProfile p = profile();
    p.preferredLanguages.clear();
    // GLib lists the names in order of preference and includes variants with encodings. For
    // "en_US.UTF-8" it yields en_US.UTF-8, en_US, en.UTF-8, en and C; the filter leaves en_US and
    // en, stored as "en-US" and "en".
    for (const gchar* const* name = g_get_language_names(); *name; ++name) {
        std::string tag = *name;
        if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
        std::replace(tag.begin(), tag.end(), '_', '-');
        p.preferredLanguages.push_back(tag);
    }
    // A plain C or POSIX locale leaves nothing after the filter, so the list is given one entry
    // and is not empty.
    if (p.preferredLanguages.empty()) p.preferredLanguages.push_back("en-US");
    setProfile(std::move(p));
    installServices(std::make_shared<GtkNetworkMonitor>(), nullptr, nullptr);  // the bar shows it
    // These two must exist before buildWindow(), which puts their widgets into the overlay and
    // refreshes both through applyProfile().
    statusBarView_ = std::make_shared<GtkStatusBarView>(*this);
    keyboardPanel_ = std::make_shared<GtkKeyboardPanel>(*this);
    installServices(nullptr, statusBarView_, keyboardPanel_);
    buildWindow();
    ImagePickerController::setDisplay(&showGtkImagePickerSheet);
    installGtkDocumentViews();
    installGtkSystemSheets(this);
}

GtkDevice::~GtkDevice() {
    // The badge and alert panels go while the window and overlay they were made for still exist;
    // members are destroyed only after this body.
    badge_.reset();
    alerts_.clear();
    ImagePickerController::setDisplay(nullptr);
    removeGtkDocumentViews();
    // The sheets were given this object's address at construction, so they are handed null before
    // it goes.
    installGtkSystemSheets(nullptr);
    // The display can already be closed at this point, and then there is nothing to take the style
    // from.
    if (GdkDisplay* display = gdk_display_get_default())
        gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(css_.get()));
}

// Overlay children are drawn in the order they are added: presented views lowest, then the status
// bar, the home indicator and the keyboard. Alerts are added later by didPresent() and so lie over
// all of these. Changing the order of the calls changes what covers what.
void GtkDevice::buildWindow() {
    window_.reset(GTK_WINDOW(gtk_window_new()));
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, windowTitle().c_str());
    gtk_window_set_resizable(window, FALSE);  // a phone screen keeps its size
    g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), this);

    overlay_ = gtk_overlay_new();
    gtk_window_set_child(window, overlay_);

    // Child windows sit over the content and take clicks only while there are any.
    presentedLayer_ = gtk_fixed_new();
    gtk_widget_set_can_target(presentedLayer_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), presentedLayer_);

    // The status bar over the top of the page, which runs under it as on the phone.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), statusBarView_->widget());

    homeIndicator_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(homeIndicator_, "tsr-home-indicator");
    gtk_widget_set_size_request(homeIndicator_, 134, 5);
    gtk_widget_set_halign(homeIndicator_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(homeIndicator_, GTK_ALIGN_END);
    // The indicator is only drawn; clicks on it go through to what lies beneath.
    gtk_widget_set_can_target(homeIndicator_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), homeIndicator_);
    // The on-screen keyboard over the bottom, above the home indicator.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), keyboardPanel_->widget());
    applyProfile();
}

// Hides the window and leaves the rest to the handler, or ends the main loop when none is set.
// Returning TRUE stops GTK's default handling, which would destroy the window that window_ still
// owns.
gboolean GtkDevice::onCloseRequest(GtkWindow* window, gpointer data) {
    auto* self = static_cast<GtkDevice*>(data);
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    if (self->closeRequest_)
        self->closeRequest_();
    else
        quitMainLoop();
    return TRUE;  // the window stays ours until the device goes
}

std::shared_ptr<WebView> GtkDevice::createWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
    auto view = GtkWebView::create(frame, std::move(configuration));
    // Views are held weakly, so dead entries are swept out whenever a new one is made. The order
    // of creation is kept, and pageWebView() depends on it to find the newest.
    std::erase_if(webViews_, [](const auto& weak) { return weak.expired(); });
    webViews_.push_back(view);
    keyboardPanel_->attach(*view);
    return view;
}

// Fits the window to the current profile. It is called once while building and again on each
// showWindow(), so it has to be repeatable.
void GtkDevice::applyProfile() {
    const DeviceProfile& p = profile();
    gtk_window_set_default_size(window_.get(), pixels(p.screen.width), pixels(p.screen.height));
    gtk_widget_set_size_request(overlay_, pixels(p.screen.width), pixels(p.screen.height));
    statusBarView_->refresh();
    keyboardPanel_->refresh();
    gtk_widget_set_visible(homeIndicator_, p.safeArea.bottom > 0);
    // Centres the 5-pixel bar in the bottom safe area. With a bottom of 34 the margin is 34 / 2 -
    // 3 = 14, so the bar covers 14 to 19, about the middle. A very small area would give a
    // negative margin, which is raised to 0.
    gtk_widget_set_margin_bottom(homeIndicator_, std::max(0, pixels(p.safeArea.bottom) / 2 - 3));
}

void GtkDevice::showWindow(const std::shared_ptr<Window>& window) {
    if (!window) return;
    applyProfile();  // the profile may have changed since the window was made
    // Keeps the window alive while it is on screen; a previously shown one is let go here.
    shown_ = window;
    setKeyWindow(window);
    auto peer = GtkViewPeer::attach(*window->view());
    GtkWidget* content = peer->widget();
    // Showing the same window again skips the reparenting and just brings the GTK window forward.
    if (gtk_overlay_get_child(GTK_OVERLAY(overlay_)) != content) {
        // A GTK widget has one parent at a time, so it must leave the old one before the overlay
        // can take it.
        GtkViewPeer::detachWidget(content);
        // Start alignment keeps the content at its own size in the top left corner; the default
        // would stretch it over the overlay.
        gtk_widget_set_halign(content, GTK_ALIGN_START);
        gtk_widget_set_valign(content, GTK_ALIGN_START);
        gtk_overlay_set_child(GTK_OVERLAY(overlay_), content);
    }
    gtk_window_present(window_.get());
}

void GtkDevice::updatePresentedLayer() {
    gtk_widget_set_can_target(presentedLayer_, !presented_.empty());
}

// Sorts what is presented into three kinds: alerts get a panel and an event, image pickers are
// left alone, and other views are placed in presentedLayer_ and recorded in presented_.
// didDismiss() relies on alerts_ and presented_ to tell which kind it is undoing.
void GtkDevice::didPresent(ViewController&, const std::shared_ptr<ViewController>& presented) {
    if (!presented) return;
    if (auto alert = std::dynamic_pointer_cast<AlertController>(presented)) {
        auto panel = std::make_unique<GtkAlertPanel>(alert);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), panel->widget());
        Json event{{"event", "alert"}, {"title", alert->title()}, {"message", alert->message()}};
        Json buttons = Json::array();
        for (const auto& action : alert->actions()) buttons.push_back(action.title);
        event["buttons"] = std::move(buttons);
        // The key is there only for alerts with a text field, and carries the first field's
        // current text.
        if (!alert->textFields().empty()) event["textField"] = alert->textFields().front().text;
        // Stored before the event goes out, so an observer that answers at once finds this alert
        // through topAlert() or tapAlertButton().
        alerts_.push_back(std::move(panel));
        emit(std::move(event));
        return;
    }
    if (std::dynamic_pointer_cast<ImagePickerController>(presented)) return;  // draws its own sheet
    auto view = presented->view();
    // A view that was never given a size covers the whole screen; one with a size keeps its frame
    // and position.
    if (view->frame().width <= 0 || view->frame().height <= 0)
        view->setFrame({0, 0, profile().screen.width, profile().screen.height});
    // Leaves both the view tree and any GTK parent, since gtk_fixed_put() needs a widget without a
    // parent.
    view->removeFromSuperview();
    auto peer = GtkViewPeer::attach(*view);
    GtkViewPeer::detachWidget(peer->widget());
    gtk_fixed_put(GTK_FIXED(presentedLayer_), peer->widget(), view->frame().x, view->frame().y);
    presented_.push_back(presented);
    updatePresentedLayer();
    if (auto web = std::dynamic_pointer_cast<WebView>(view))
        emit(Json{{"event", "window"}, {"action", "opened"}, {"url", urlOf(web)}});
}

// Looks among the alerts first, then among the presented controllers. A controller found in
// neither, such as an image picker or one dismissed twice, is ignored.
void GtkDevice::didDismiss(const std::shared_ptr<ViewController>& dismissed) {
    if (!dismissed) return;
    auto panel = std::find_if(alerts_.begin(), alerts_.end(), [&](const auto& p) { return p->alert() == dismissed; });
    if (panel != alerts_.end()) {
        // Moved out before the erase, because the panel and its widget are still needed to remove
        // it from the overlay.
        std::unique_ptr<GtkAlertPanel> gone = std::move(*panel);
        alerts_.erase(panel);
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), gone->widget());
        return;
    }
    auto found = std::find(presented_.begin(), presented_.end(), dismissed);
    if (found == presented_.end()) return;
    presented_.erase(found);
    updatePresentedLayer();
    // Asked before view() is used, so the removal below deals only with a view that really exists.
    if (!dismissed->isViewLoaded()) return;
    auto view = dismissed->view();
    if (auto peer = std::dynamic_pointer_cast<GtkViewPeer>(view->peer())) GtkViewPeer::detachWidget(peer->widget());
    if (auto web = std::dynamic_pointer_cast<WebView>(view))
        emit(Json{{"event", "window"}, {"action", "closed"}, {"url", urlOf(web)}});
}

void GtkDevice::openExternalURL(const Url& url) {
    std::string uri = url.absoluteString();
    // Sent before the launch, so observers hear of the request whichever launcher handles it and
    // even if the launch fails.
    emit(Json{{"event", "openExternal"}, {"url", uri}});
    if (launcher_) {
        launcher_(uri);
        return;
    }
    // The launch ends after this function has returned, so the callback needs its own copy of the
    // address for the log. Ownership passes to onLaunched() through release().
    auto pending = std::make_unique<std::string>(uri);
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, onLaunched, pending.release());
}

bool GtkDevice::canOpenURL(const Url& url) {
    std::string scheme = url.scheme();
    // Schemes ignore case, while desktop handlers are registered in lower case: "MAILTO" is looked
    // up as "mailto". The GLib function changes ASCII letters only, whatever the locale.
    for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    if (scheme.empty()) return false;
    GObjectPtr<GAppInfo> app(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    return app != nullptr;
}

Size GtkDevice::sizeForString(const std::string& text, double fontSize, Size maximum) {
    // Measures with the window's own Pango context, so the size follows the fonts and resolution
    // in use there.
    return GtkToastView::measure(gtk_widget_get_pango_context(GTK_WIDGET(window_.get())), text, fontSize, maximum);
}

void GtkDevice::setBadgeNumber(long number) {
    Device::setBadgeNumber(number);
    // Made on first use, so badgeWidget() returns null until a number has been set, even if that
    // number is 0.
    if (!badge_) badge_ = std::make_unique<GtkBadgeView>(window_.get(), overlay_);
    badge_->setNumber(number);
}

GtkWidget* GtkDevice::badgeWidget() const { return badge_ ? badge_->widget() : nullptr; }

void GtkDevice::vibrate() {
    Device::vibrate();
    // A desktop window cannot vibrate, so its whole content is shaken instead.
    shakeWidget(overlay_);
}

std::shared_ptr<InAppBrowser> GtkDevice::makeBrowser(BrowserOptions options) {
    return std::make_shared<GtkBrowserSheet>(std::move(options), overlay_, profile().statusBarHeight);
}

std::shared_ptr<MailComposer> GtkDevice::makeMailComposer(MailDraft draft, MailMessageWriter writer) {
    return std::make_shared<GtkMailSheet>(std::move(draft), std::move(writer), overlay_, profile().statusBarHeight);
}

void GtkDevice::setNetworkActivityIndicatorVisible(bool visible) {
    Device::setNetworkActivityIndicatorVisible(visible);
    // The view is null until the constructor has made it.
    if (statusBarView_) statusBarView_->setActivityVisible(visible);
}

bool GtkDevice::tapAlertButton(const std::string& title, const std::optional<std::string>& text) {
    if (alerts_.empty()) return false;
    GtkAlertPanel* panel = alerts_.back().get();
    // Text that cannot be typed is only logged. The button is still pressed, and the result tells
    // about the button alone.
    if (text && !panel->typeText(*text)) TSRLog("The alert has no text field for the typed text");
    return panel->press(title);
}

std::shared_ptr<AlertController> GtkDevice::topAlert() const {
    return alerts_.empty() ? nullptr : alerts_.back()->alert();
}

// --- the page, driven from outside ---------------------------------------------------------------

std::shared_ptr<GtkWebView> GtkDevice::pageWebView() const {
    // Walks from the newest view to the oldest, passing over views that have died and child
    // windows.
    for (auto it = webViews_.rbegin(); it != webViews_.rend(); ++it) {
        auto view = it->lock();
        if (view && !view->isChildWindow()) return view;
    }
    return nullptr;
}

std::shared_ptr<GtkWebView> GtkDevice::topChildWindow() const {
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it) {
        if (!(*it)->isViewLoaded()) continue;
        // Presented controllers whose view is not a web view are passed over, so a plain view on
        // top does not hide the child window below it.
        if (auto web = std::dynamic_pointer_cast<GtkWebView>((*it)->view())) return web;
    }
    return nullptr;
}

// The returned reason covers only a missing page. The script runs asynchronously, so nullopt means
// it was handed over, not that it succeeded; an exception arrives later as an "error" event.
Device::InputResult GtkDevice::runPageScript(const std::string& source) {
    auto page = pageWebView();
    if (!page) return std::string("no page is shown");
    page->runPageScript(source, [](std::optional<std::string> error) {
        // Looks up the current device when the answer comes and does not capture this one, which
        // may be gone by then.
        if (error && Device::hasCurrent())
            Device::current().emit(Json{{"event", "error"}, {"text", "script: " + *error}});
    });
    return std::nullopt;
}

namespace {
// Uses the JSON form of the text as a JavaScript string literal, with quotes, backslashes and line
// breaks escaped: say "hi" becomes "say \"hi\"". Invalid UTF-8 is replaced, where the default
// setting would throw.
std::string scriptLiteral(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

Device::InputResult GtkDevice::postScriptMessage(const std::string& name, const Json& body) {
    // The handler is looked up with brackets and a string, so names that are not JavaScript
    // identifiers work as well. The body's JSON text serves directly as the argument expression.
    return runPageScript("window.webkit.messageHandlers[" + scriptLiteral(name) + "].postMessage(" +
                         body.dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
}

Device::InputResult GtkDevice::startPageNavigation(const NavigationAction& action) {
    const std::string url = scriptLiteral(action.request.url.absoluteString());
    // No target frame means a new window, and a frame other than the main one means a subframe. A
    // combination that a case cannot start breaks out of the switch and ends in the refusal at the
    // bottom.
    const bool newWindow = !action.targetFrame;
    const bool subframe = action.targetFrame && !action.targetFrame->isMainFrame;
    const std::string target = newWindow ? "'_blank'" : "'_self'";
    // Each navigation type is started the way a page starts it, so WebKit reports that type.
    switch (action.navigationType) {
        case NavigationType::LinkActivated:
            // A link or form started here acts on the main frame or a new window; no script is run
            // inside an existing subframe.
            if (subframe) break;
            return runPageScript("(function () { var a = document.createElement('a'); a.href = " + url +
                                 "; a.target = " + target +
                                 "; document.body.appendChild(a); a.click(); a.remove(); })()");
        case NavigationType::FormSubmitted:
            if (subframe) break;
            return runPageScript(
                "(function () { var f = document.createElement('form'); f.method = 'post'; f.action = " + url +
                "; f.target = " + target + "; document.body.appendChild(f); f.submit(); f.remove(); })()");
        case NavigationType::Other:
            if (subframe)
                return runPageScript("(function () { var f = document.createElement('iframe'); f.src = " + url +
                                     "; document.body.appendChild(f); })()");
            return runPageScript(newWindow ? "window.open(" + url + ")" : "window.location.href = " + url);
        case NavigationType::Reload:
            if (newWindow || subframe) break;
            return runPageScript("window.location.reload()");
        // Goes one step back in the page's history; the action's URL plays no part.
        case NavigationType::BackForward:
            if (newWindow || subframe) break;
            return runPageScript("window.history.back()");
        case NavigationType::FormResubmitted:
            break;
    }
    return std::string("a real page cannot start this navigation from outside");
}

Device::InputResult GtkDevice::terminateWebContent() {
    auto page = pageWebView();
    if (!page) return std::string("no page is shown");
    page->terminateWebContentProcess();
    return std::nullopt;
}

Device::InputResult GtkDevice::runPageDialog(DialogKind kind, const std::string& message,
                                             const std::optional<std::string>& defaultText) {
    std::string call;
    switch (kind) {
        case DialogKind::Alert:
            call = "alert(" + scriptLiteral(message) + ")";
            break;
        case DialogKind::Confirm:
            call = "confirm(" + scriptLiteral(message) + ")";
            break;
        case DialogKind::Prompt:
            // The second argument is written only when there is a default: "Name" with "Ann" gives
            // prompt("Name", "Ann"), and without one prompt("Name").
            call = "prompt(" + scriptLiteral(message) + (defaultText ? ", " + scriptLiteral(*defaultText) : "") + ")";
            break;
    }
    // From a timer, so the evaluation that starts it is not held up while the dialog is open.
    return runPageScript("setTimeout(function () { " + call + "; }, 0)");
}

Device::InputResult GtkDevice::openPageWindow(const NavigationAction& action) {
    if (action.targetFrame) return std::string("a real page asks for new windows without a target frame only");
    return runPageScript("window.open(" + scriptLiteral(action.request.url.absoluteString()) + ")");
}

Device::InputResult GtkDevice::closePageWindow() {
    auto child = topChildWindow();
    if (!child) return std::string("no child window is open");
    // The empty callback means that errors of this script are not reported.
    child->runPageScript("window.close()", {});
    return std::nullopt;
}

void GtkDevice::settle(double seconds) {
    const double deadline = now() + seconds;
    // A steady tick, so the loop wakes to look at the clock even when nothing else happens.
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Runs what is ready without blocking, then blocks for as long as background work is under
    // way. It returns whether anything was dispatched, and a firing of the tick counts as well.
    auto drain = [&] {
        bool worked = false;
        while (now() < deadline && g_main_context_iteration(nullptr, FALSE)) worked = true;
        while (now() < deadline && backgroundWorkInFlight()) {
            // This blocks until some source fires. The tick bounds the wait to about 10 ms, so the
            // deadline is checked again soon even if the background work never reports.
            g_main_context_iteration(nullptr, TRUE);
            worked = true;
        }
        return worked;
    };
    // Each round lets the page catch up, then does what came back; answers to the page may
    // bring more work, so a few rounds are allowed.
    for (int round = 0; round < 5 && now() < deadline; ++round) {
        drain();
        auto page = pageWebView();
        // Without a page there is nothing to wait for, and an open alert may hold the page's
        // script, so waiting would only use up the time.
        if (!page || !alerts_.empty()) break;
        // Shared with the callback, which may run after the deadline has ended this function; a
        // reference to a local would dangle.
        auto caughtUp = std::make_shared<bool>(false);
        page->whenPageCaughtUp([caughtUp] { *caughtUp = true; });
        while (!*caughtUp && alerts_.empty() && now() < deadline) g_main_context_iteration(nullptr, TRUE);
        // Nothing ran after the page caught up, so another round would find nothing new.
        if (!drain()) break;
    }
    // The tick repeats until it is removed, so the loop above must end by break and not by return.
    g_source_remove(tick);
}

std::optional<std::string> GtkDevice::saveScreenshot(const std::string& path) {
    GtkWidget* content = overlay_;
    const int width = gtk_widget_get_width(content);
    const int height = gtk_widget_get_height(content);
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(content));
    // There is no size and no renderer until the window has been realised and laid out.
    if (width <= 0 || height <= 0 || !renderer) return std::string("the window is not on screen");
    GObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(content));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
    // This also frees the snapshot, and it gives null when nothing was drawn.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return std::string("the window drew nothing");
    // Cuts the picture to the overlay's own size; without bounds it would take the extent of
    // whatever was drawn, shadows included.
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GObjectPtr<GdkTexture> texture(gsk_renderer_render_texture(renderer, node, &bounds));
    gsk_render_node_unref(node);
    if (!texture || !gdk_texture_save_to_png(texture.get(), path.c_str())) return "could not write " + path;
    return std::nullopt;
}

}  // namespace platform
