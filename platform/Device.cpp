#include "platform/Device.h"

#include <mutex>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/Alert.h"
#include "platform/Keyboard.h"
#include "platform/NetworkMonitor.h"
#include "platform/StatusBar.h"
#include "platform/WebView.h"

namespace platform {
namespace {
std::shared_ptr<Device>& currentSlot() {
    static std::shared_ptr<Device> device;
    return device;
}
}  // namespace

Device& Device::current() { return *currentSlot(); }
void Device::setCurrent(std::shared_ptr<Device> device) { currentSlot() = std::move(device); }
bool Device::hasCurrent() { return currentSlot() != nullptr; }

namespace {
const char* kNoPage = "not available on this device";
}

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
    if (!alert) return std::string("no dialog on screen");
    if (text) {
        if (alert->textFields().empty()) return std::string("the dialog has no text field");
        alert->textFields().front().text = *text;
    }
    if (!alert->tapButton(title)) return "the dialog has no button titled \"" + title + "\"";
    return std::nullopt;
}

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
        if (auto target = it->lock(); target && (*target)(tap)) return true;
    }
    return false;
}

void Device::setNetworkActivityIndicatorVisible(bool visible) {
    emit({{"event", "networkActivity"}, {"visible", visible}});
}

bool systemVersionAtLeast(const std::string& minimum) {
    const std::string version =
        Device::hasCurrent() ? Device::current().profile().systemVersion : DeviceProfile{}.systemVersion;
    std::istringstream have(version), want(minimum);
    std::string a, b;
    for (;;) {
        bool moreA = static_cast<bool>(std::getline(have, a, '.'));
        bool moreB = static_cast<bool>(std::getline(want, b, '.'));
        if (!moreA && !moreB) return true;
        long x = moreA ? std::strtol(a.c_str(), nullptr, 10) : 0;
        long y = moreB ? std::strtol(b.c_str(), nullptr, 10) : 0;
        if (x != y) return x > y;
    }
}

NetworkMonitor& Device::network() {
    if (!network_) network_ = std::make_shared<NetworkMonitor>();
    return *network_;
}

StatusBar& Device::statusBar() {
    if (!statusBar_) statusBar_ = std::make_shared<StatusBar>(*this);
    return *statusBar_;
}

Keyboard& Device::keyboard() {
    if (!keyboard_) keyboard_ = std::make_shared<Keyboard>(*this);
    return *keyboard_;
}

void Device::installServices(std::shared_ptr<NetworkMonitor> network, std::shared_ptr<StatusBar> statusBar,
                             std::shared_ptr<Keyboard> keyboard) {
    if (network) network_ = std::move(network);
    if (statusBar) statusBar_ = std::move(statusBar);
    if (keyboard) keyboard_ = std::move(keyboard);
}

// A font with fixed metrics, so that layouts on the simulated device are the same everywhere:
// every character half the font size wide, lines 1.2 times the font size high.
Size Device::sizeForString(const std::string& text, double fontSize, Size maximum) {
    const double charWidth = fontSize * 0.5;
    const double lineHeight = std::ceil(fontSize * 1.2);
    const size_t perLine = std::max<size_t>(1, static_cast<size_t>(maximum.width / std::max(charWidth, 0.01)));
    std::vector<size_t> lines{0};  // characters per line
    size_t word = 0;               // characters of the word being laid out
    auto place = [&] {
        if (word == 0) return;
        size_t& line = lines.back();
        if (line > 0 && line + 1 + word > perLine) lines.push_back(0);
        if (lines.back() > 0) lines.back() += 1;
        while (word > perLine - lines.back()) {  // a word wider than a line is broken
            word -= perLine - lines.back();
            lines.back() = perLine;
            lines.push_back(0);
        }
        lines.back() += word;
        word = 0;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // UTF-8 continuation bytes
        if (c == '\n') {
            place();
            lines.push_back(0);
        } else if (c == ' ' || c == '\t') {
            place();
        } else {
            ++word;
        }
    }
    place();
    size_t widest = 0;
    for (size_t n : lines) widest = std::max(widest, n);
    const double width = std::min(maximum.width, std::ceil(static_cast<double>(widest) * charWidth));
    const double height = std::min(maximum.height, static_cast<double>(lines.size()) * lineHeight);
    return {width, std::ceil(height)};
}

bool Device::openURL(const Url& url) {
    if (!canOpenURL(url)) return false;
    openExternalURL(url);
    return true;
}

Device::InputResult Device::installApp(const std::string&, bool) { return kNoPage; }

void Device::setBadgeNumber(long number) {
    badgeNumber_ = number;
    emit({{"event", "badge"}, {"number", number}});
}

void Device::vibrate() { emit({{"event", "vibrate"}}); }

std::shared_ptr<InAppBrowser> Device::makeBrowser(BrowserOptions options) {
    return std::make_shared<InAppBrowser>(std::move(options));
}

std::shared_ptr<MailComposer> Device::makeMailComposer(MailDraft draft, MailMessageWriter writer) {
    return std::make_shared<MailComposer>(std::move(draft), std::move(writer));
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

WebView::WebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration)
    : View(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WebViewConfiguration>()),
      scrollView_(std::make_shared<ScrollView>(Rect{0, 0, frame.width, frame.height})) {
    setRole("webView");
}

void URLSchemeTask::didReceiveBytes(GBytes* bytes) {
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    didReceiveData(data ? std::string(data, size) : std::string());
}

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
    for (char c : scheme) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return s == "http" || s == "https" || s == "file" || s == "about" || s == "data" || s == "blob" ||
           s == "javascript" || s == "ws" || s == "wss";
}

}  // namespace platform
