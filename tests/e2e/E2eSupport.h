// Helpers for the end-to-end tests of the desktop backend: the device and its window, waiting on the
// main loop, evaluating scripts, and small delegates and handlers that record what WebKit did.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Alert.h"
#include "platform/Json.h"
#include "platform/ViewController.h"
#include "platform/WebView.h"
#include "platform/gtk/GtkDevice.h"
#include "platform/gtk/GtkWebView.h"

namespace e2e {

// The device and the root controller whose view is shown in the window (set up by the test main).
platform::GtkDevice& device();
std::shared_ptr<platform::ViewController> rootController();
// What keeps WebKit's sandbox from starting here (the tests then run without it), or nullopt.
const std::optional<std::string>& webSandboxMissing();
// Events the device emitted since the last clear.
std::vector<Json>& deviceEvents();
std::vector<Json> eventsNamed(const std::string& name);

// The value with its object keys sorted: WebKit hands page objects over as dictionaries, so the
// order of their keys is not kept (as on the phone).
nlohmann::json unordered(const Json& value);

// Turns the main loop until `done` holds; false when the time ran out first.
bool waitUntil(const std::function<bool()>& done, double seconds = 10);

struct Evaluation {
    bool finished = false;
    Json value;
    std::optional<std::string> error;
};
Evaluation evaluate(platform::WebView& view, const std::string& script, double seconds = 10);
// Evaluates `script` until it yields something other than null; null when it never does.
Json waitForValue(platform::WebView& view, const std::string& script, double seconds = 10);

// A folder removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

// Serves files of a folder for its scheme, with status and header fields; 404 for what is missing.
// A path ending in "/fail" fails the task, one ending in "/drop" is dropped unanswered, and files
// asked for under "/background/" are answered from a worker thread.
class FolderSchemeHandler : public platform::URLSchemeHandler {
public:
    explicit FolderSchemeHandler(std::filesystem::path root) : root_(std::move(root)) {}
    void startURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void stopURLSchemeTask(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>&) override {}
    std::vector<std::string> requested;

private:
    std::filesystem::path root_;
};

// Records navigation events; decides with `decide` (allow when empty).
class RecordingNavigationDelegate : public platform::NavigationDelegate {
public:
    void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& action,
                                         std::function<void(platform::NavigationPolicy)> decisionHandler) override;
    void didStartProvisionalNavigation(platform::WebView&) override { ++started; }
    void didFinishNavigation(platform::WebView&) override { ++finished; }
    void didFailProvisionalNavigation(platform::WebView&, const std::string& error) override {
        failures.push_back("provisional: " + error);
    }
    void didFailNavigation(platform::WebView&, const std::string& error) override {
        failures.push_back("committed: " + error);
    }
    void webContentProcessDidTerminate(platform::WebView&) override { ++terminated; }

    std::function<platform::NavigationPolicy(const platform::NavigationAction&)> decide;
    std::vector<platform::NavigationAction> actions;
    int started = 0;
    int finished = 0;
    int terminated = 0;
    std::vector<std::string> failures;
};

// Collects script messages; `onMessage` may answer them.
class RecordingMessageHandler : public platform::ScriptMessageHandler {
public:
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override {
        messages.push_back(message);
        if (onMessage) onMessage(message);
    }
    std::vector<platform::ScriptMessage> messages;
    std::function<void(const platform::ScriptMessage&)> onMessage;
};

// Answers page dialogs with alerts presented from the root controller, and opens new windows as
// child web views over the content when allowed, the way the shell's UI delegate does.
class AlertingUIDelegate : public platform::UIDelegate, public std::enable_shared_from_this<AlertingUIDelegate> {
public:
    void runJavaScriptAlertPanel(platform::WebView&, const std::string& message, const platform::FrameInfo&,
                                 std::function<void()> completion) override;
    void runJavaScriptConfirmPanel(platform::WebView&, const std::string& message, const platform::FrameInfo&,
                                   std::function<void(bool)> completion) override;
    void runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt,
                                     const std::optional<std::string>& defaultText, const platform::FrameInfo&,
                                     std::function<void(std::optional<std::string>)> completion) override;
    std::shared_ptr<platform::WebView> createWebView(platform::WebView& webView,
                                                     const std::shared_ptr<platform::WebViewConfiguration>& configuration,
                                                     const platform::NavigationAction& action) override;
    void webViewDidClose(platform::WebView& webView) override;

    bool allowNewWindows = false;
    std::vector<platform::NavigationAction> newWindowActions;
    std::vector<std::shared_ptr<platform::ViewController>> windows;

private:
    void present(const std::shared_ptr<platform::AlertController>& alert);
};

// A web view in the window, serving `folder` as tsrtest://app/, with recording delegates.
struct PageFixture {
    explicit PageFixture(const std::function<void(platform::WebViewConfiguration&)>& configure = {});
    ~PageFixture();
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    // Loads tsrtest://app/<path> and waits until it finished; false when it did not.
    bool load(const std::string& path);

    TempFolder folder;
    std::shared_ptr<FolderSchemeHandler> schemes;
    std::shared_ptr<platform::WebViewConfiguration> configuration;
    std::shared_ptr<RecordingMessageHandler> messages;
    std::shared_ptr<RecordingNavigationDelegate> navigation;
    std::shared_ptr<AlertingUIDelegate> ui;
    std::shared_ptr<platform::GtkWebView> webView;
};

// The first widget under `root` (itself included) for which `match` holds, or null.
GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
// The button labelled `label` in the window, or null.
GtkWidget* buttonLabelled(const std::string& label);
// Where a test's screenshot goes: $TSR_E2E_SCREENSHOTS when set, else the temporary folder.
std::string screenshotPath(const std::string& name);

// The page-side bridge script of the repository.
std::string bridgeScriptSource();

}  // namespace e2e
