#include "platform/Device.h"

#include <mutex>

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

bool WebViewConfiguration::handlesURLScheme(const std::string& scheme) {
    std::string s;
    for (char c : scheme) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return s == "http" || s == "https" || s == "file" || s == "about" || s == "data" || s == "blob" ||
           s == "javascript" || s == "ws" || s == "wss";
}

}  // namespace platform
