/*
 * Turns the page's dialog and window requests into view controllers presented over the app's own
 * screen. Each dialog request finds a presenter first, builds an alert and returns at once; the
 * page's completion is held by the button closures and runs when a button is tapped. Without a
 * presenter the completion runs immediately with the dismissive answer. Child windows are kept in
 * a list from creation until the page closes them, and closing finds the entry by its web view.
 */
#include "TSRWebViewUIDelegate.h"

#include "TSRAppDelegate.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Strings.h"

namespace {

// Button titles come from the main bundle's translations; without one the key itself is shown.
std::string localizedString(const std::string& key) {
    auto bundle = platform::Bundle::mainBundle();
    return bundle ? platform::localizedString(bundle->bundlePath(), key) : key;
}

// Dialogs and windows are presented by the root view controller of the app delegate's window.
std::shared_ptr<platform::ViewController> presenter() {
    // Falls through to the device's key window when the delegate is of another type, has no
    // window, or its window has no root controller. The result can still be null, so callers test
    // it.
    auto app = std::dynamic_pointer_cast<TSRAppDelegate>(platform::Application::shared().delegate());
    if (app && app->window() && app->window()->rootViewController()) return app->window()->rootViewController();
    if (platform::Device::hasCurrent()) {
        if (auto window = platform::Device::current().keyWindow()) return window->rootViewController();
    }
    return nullptr;
}

using Alert = platform::AlertController;

// A button that calls its part of the completion first, then dismisses the dialog.
void addButton(const std::shared_ptr<Alert>& alert, const std::string& key, std::function<void(Alert&)> answer) {
    std::weak_ptr<Alert> weakAlert = alert;
    // The alert holds this closure through its action, so a strong capture would form a cycle and
    // neither would be freed.
    alert->addAction({localizedString(key), Alert::Action::Style::Default, [weakAlert, answer = std::move(answer)] {
                          auto alert = weakAlert.lock();
                          if (!alert) return;
                          answer(*alert);
                          alert->dismissViewController(true);
                      }});
}

}  // namespace

void TSRWebViewUIDelegate::runJavaScriptAlertPanel(platform::WebView&, const std::string& message,
                                                   const platform::FrameInfo&, std::function<void()> completion) {
    auto root = presenter();
    if (!root) {
        if (completion) completion();  // nothing can show it: the page goes on
        return;
    }
    auto alert = std::make_shared<Alert>(title_, message);
    addButton(alert, "OK", [completion](Alert&) {
        if (completion) completion();
    });
    root->presentViewController(alert, true);
}

void TSRWebViewUIDelegate::showMessage(const std::string& message,
                                       std::shared_ptr<platform::ViewController> presenterToUse) {
    // There is no completion here, so a message with nowhere to appear is simply dropped.
    auto root = presenterToUse ? presenterToUse : presenter();
    if (!root) return;
    auto alert = std::make_shared<Alert>(title_, message);
    addButton(alert, "OK", [](Alert&) {});
    root->presentViewController(alert, true);
}

void TSRWebViewUIDelegate::runJavaScriptConfirmPanel(platform::WebView&, const std::string& message,
                                                     const platform::FrameInfo&, std::function<void(bool)> completion) {
    auto root = presenter();
    if (!root) {
        // False is also what "Cancel" answers, so page code waiting on the confirm continues as if
        // the user had declined.
        if (completion) completion(false);
        return;
    }
    auto alert = std::make_shared<Alert>(title_, message);
    addButton(alert, "OK", [completion](Alert&) {
        if (completion) completion(true);
    });
    addButton(alert, "Cancel", [completion](Alert&) {
        if (completion) completion(false);
    });
    root->presentViewController(alert, true);
}

void TSRWebViewUIDelegate::runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt,
                                                       const std::optional<std::string>& defaultText,
                                                       const platform::FrameInfo&,
                                                       std::function<void(std::optional<std::string>)> completion) {
    auto root = presenter();
    if (!root) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto alert = std::make_shared<Alert>(title_, prompt);
    // A missing default and an empty one look the same: both start the field blank.
    alert->addTextField(defaultText.value_or(""));
    addButton(alert, "OK", [completion](Alert& shown) {
        // "OK" on a blank field gives an empty string, while "Cancel" gives nullopt, so the two
        // answers stay distinct.
        std::string text = shown.textFields().empty() ? std::string() : shown.textFields().front().text;
        if (completion) completion(text);
    });
    addButton(alert, "Cancel", [completion](Alert&) {
        if (completion) completion(std::nullopt);
    });
    root->presentViewController(alert, true);
}

std::shared_ptr<platform::WebView> TSRWebViewUIDelegate::createWebView(
    platform::WebView& webView, const std::shared_ptr<platform::WebViewConfiguration>& configuration,
    const platform::NavigationAction& action) {
    // A navigation aimed at an existing main frame needs no window, and nothing is loaded here. A
    // null target or a subframe goes on to the checks below.
    if (action.targetFrame && action.targetFrame->isMainFrame) return nullptr;
    if (!allowNewWindows_ || !platform::Device::hasCurrent()) {
        // The link opens in place.
        webView.loadRequest(action.request);
        // Null tells the caller that no child exists; the request has already gone to the opener.
        return nullptr;
    }
    auto child = platform::Device::current().createWebView(webView.frame(), configuration);
    if (!child) return nullptr;
    // The child shares its opener's delegates, so its dialogs, navigations and further windows are
    // answered by the same objects.
    child->setUIDelegate(webView.uiDelegate());
    child->setNavigationDelegate(webView.navigationDelegate());
    auto controller = std::make_shared<platform::ViewController>();
    controller->setView(child);
    controller->modalPresentationStyle = platform::ViewController::PresentationStyle::OverCurrentContext;
    // This list holds a strong reference that keeps the controller alive until webViewDidClose
    // erases it.
    windows_.push_back(controller);
    if (auto root = presenter()) root->presentViewController(controller, true);
    return child;
}

void TSRWebViewUIDelegate::webViewDidClose(platform::WebView& webView) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        auto controller = *it;
        // Matching is by address, so a web view that was not opened through createWebView changes
        // nothing.
        if (!controller->isViewLoaded() || controller->view().get() != &webView) continue;
        controller->dismissViewController(true);
        windows_.erase(it);
        // The erase has invalidated the iterator, so the loop must end here.
        return;
    }
}
