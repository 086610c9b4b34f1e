/*
 * Supplies the device behaviour that needs no particular backend: the current-device slot, default
 * answers to page inputs, tap routing, events, and the view set-up of windows and web views. Alert
 * taps go through the key window's presented controllers, other taps through the targets
 * registered with showTapTarget. Effects leave through emit, which drops them when no sink is set.
 */
#include "platform/Device.h"

#include <mutex>

#include "platform/Alert.h"
#include "platform/WebView.h"

namespace platform {
namespace {
std::shared_ptr<Device>& currentSlot() {
    static std::shared_ptr<Device> device;
    return device;
}
}  // namespace

// Dereferences the slot unchecked, so setCurrent must have stored a device first; hasCurrent tells
// whether one is there.
Device& Device::current() { return *currentSlot(); }
void Device::setCurrent(std::shared_ptr<Device> device) { currentSlot() = std::move(device); }
bool Device::hasCurrent() { return currentSlot() != nullptr; }

namespace {
const char* kNoPage = "not available on this device";
}

// A non-empty result means the input was not carried out, so a backend that supports one of these
// inputs has to override it.
Device::InputResult Device::postScriptMessage(const std::string&, const Json&) { return kNoPage; }
Device::InputResult Device::queuePageReturn(const Json&) { return kNoPage; }
Device::InputResult Device::startPageNavigation(const NavigationAction&) { return kNoPage; }
Device::InputResult Device::requestSchemeURL(const Url&) { return kNoPage; }
Device::InputResult Device::failCurrentLoad(const std::string&) { return kNoPage; }
Device::InputResult Device::terminateWebContent() { return kNoPage; }
Device::InputResult Device::runPageDialog(DialogKind, const std::string&, const std::optional<std::string>&) {
    return kNoPage;
}
Device::InputResult Device::openPageWindow(const NavigationAction&) { return kNoPage; }
Device::InputResult Device::closePageWindow() { return kNoPage; }
Device::InputResult Device::runPageScript(const std::string&) { return kNoPage; }

Device::InputResult Device::tapAlertButton(const std::string& title, const std::optional<std::string>& text) {
    auto root = keyWindow_ ? keyWindow_->rootViewController() : nullptr;
    auto top = root ? root->topPresentedViewController() : nullptr;
    auto alert = std::dynamic_pointer_cast<AlertController>(top);
    // Null here covers a missing window or root controller as well as a top controller that is not
    // an alert.
    if (!alert) return std::string("no dialog on screen");
    if (text) {
        if (alert->textFields().empty()) return std::string("the dialog has no text field");
        // Written before the button is looked up, so the text stays in the field even when no
        // button has that title.
        alert->textFields().front().text = *text;
    }
    if (!alert->tapButton(title)) return "the dialog has no button titled \"" + title + "\"";
    return std::nullopt;
}

// The returned token is the lasting owner; the list keeps only a weak_ptr, so releasing the token
// withdraws the target without an unregister call.
std::shared_ptr<void> Device::showTapTarget(TapTarget target) {
    auto shown = std::make_shared<TapTarget>(std::move(target));
    tapTargets_.push_back(shown);
    return shown;
}

bool Device::offerTap(const Json& tap) {
    std::erase_if(tapTargets_, [](const auto& target) { return target.expired(); });
    // A copy: a target may show or hide others while it answers.
    auto targets = tapTargets_;
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        // lock() keeps a target alive through its own call, even if that call releases the token.
        // A target released by an earlier one in this round no longer locks and is passed over;
        // one added meanwhile is not in the copy and waits for the next tap.
        if (auto target = it->lock(); target && (*target)(tap)) return true;
    }
    return false;
}

void Device::setNetworkActivityIndicatorVisible(bool visible) {
    emit({{"event", "networkActivity"}, {"visible", visible}});
}

void Device::showUserNotification(const Json& notification, std::function<void()> opened) {
    (void)opened;  // the user opens it through the push client (op pushOpen)
    emit({{"event", "notificationDisplayed"}, {"notification", notification}});
}

void Device::emit(Json event) {
    if (sink_) sink_(event);
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    root_ = std::move(vc);
    if (root_) {
        auto v = root_->view();
        v->setFrame(view_->bounds());
        v->setAutoresizesWithParent(true);
        view_->addSubview(v);
    }
}

// A null configuration is replaced by a default one. The scroll view starts at 0, 0 with the web
// view's size, not at the web view's own offset.
WebView::WebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration)
    : View(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WebViewConfiguration>()),
      scrollView_(std::make_shared<ScrollView>(Rect{0, 0, frame.width, frame.height})) {
    setRole("webView");
}

// Copies the bytes into a string and leaves the caller's reference to the GBytes alone. Null or
// empty bytes are delivered as an empty string, since g_bytes_get_data may return null for size 0.
void URLSchemeTask::didReceiveBytes(GBytes* bytes) {
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    didReceiveData(data ? std::string(data, size) : std::string());
}

// Nests a content view in the scroll view and that in the web view, each resizing with its parent,
// and returns the innermost.
std::shared_ptr<View> WebView::buildScrollHierarchy() {
    auto scroll = scrollView();
    scroll->setRole("scrollView");
    scroll->setAutoresizesWithParent(true);
    addSubview(scroll);
    auto content = std::make_shared<View>(Rect{0, 0, frame().width, frame().height});
    content->setRole("contentView");
    content->setAutoresizesWithParent(true);
    scroll->addSubview(content);
    return content;
}

bool WebViewConfiguration::handlesURLScheme(const std::string& scheme) {
    std::string s;
    // Lower-cased so that "HTTPS" matches; the unsigned char cast matters because tolower is
    // undefined for negative values other than EOF.
    for (char c : scheme) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return s == "http" || s == "https" || s == "file" || s == "about" || s == "data" || s == "blob" ||
           s == "javascript" || s == "ws" || s == "wss";
}

}  // namespace platform
