// Base of every plug-in: links to the shell, life-cycle hooks, and actions the page calls by name.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "TSRInvokedUrlCommand.h"
#include "TSRPluginResult.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlRequest.h"
#include "platform/WebView.h"

class TSRCommandDelegate;
class TSRViewController;
class TSRWebViewEngineProtocol;
namespace platform {
class WebView;
}

// Names of the notifications plug-ins answer.
inline constexpr const char* kTSRPluginHandleOpenURLNotification = "TSRPluginHandleOpenURLNotification";
inline constexpr const char* kTSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
inline constexpr const char* kTSRPluginResetNotification = "TSRPluginResetNotification";
inline constexpr const char* kTSRPageDidLoadNotification = "TSRPageDidLoadNotification";

class TSRPlugin : public std::enable_shared_from_this<TSRPlugin> {
public:
    TSRPlugin() = default;
    virtual ~TSRPlugin();
    TSRPlugin(const TSRPlugin&) = delete;
    TSRPlugin& operator=(const TSRPlugin&) = delete;

    // The class name the registry knows this plug-in by.
    virtual std::string className() const = 0;

    // Stores the engine link and subscribes the plug-in to its notifications (call once, after creation).
    void initWithWebViewEngine(const std::weak_ptr<TSRWebViewEngineProtocol>& engine);

    virtual void pluginInitialize() {}
    virtual void onReset() {}
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void handleOpenURL(const platform::Notification&) {}
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification&) {}
    // Clears the links to the view controller and the command delegate.
    virtual void dispose();

    // Navigation hook asked by the web view engine: true loads the request in the web view.
    // A plug-in that does not take part answers nothing.
    virtual std::optional<bool> shouldOverrideLoadWithRequest(const platform::UrlRequest& request,
                                                              platform::NavigationType navigationType) {
        (void)request;
        (void)navigationType;
        return std::nullopt;
    }

    // Scheme hooks asked by the application scheme handler. overrideSchemeTask answering true takes
    // the task: the plug-in answers it itself. A plug-in that does not take part answers nothing.
    virtual std::optional<bool> overrideSchemeTask(const std::shared_ptr<platform::URLSchemeTask>& task) {
        (void)task;
        return std::nullopt;
    }
    // The web view no longer wants the task this plug-in took.
    virtual void stopSchemeTask(const std::shared_ptr<platform::URLSchemeTask>& task) { (void)task; }

    // Actions: one-argument operations the page calls by name.
    bool hasAction(const std::string& name) const { return actions_.count(name) != 0; }
    bool invokeAction(const std::string& name, const TSRInvokedUrlCommand& command);

    bool hasPendingOperation() const { return hasPendingOperation_; }
    void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }

    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const { return webViewEngine_.lock(); }
    std::shared_ptr<platform::WebView> webView() const;
    std::shared_ptr<TSRViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<TSRCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    void setWebViewEngine(const std::weak_ptr<TSRWebViewEngineProtocol>& engine) { webViewEngine_ = engine; }
    void setViewController(const std::weak_ptr<TSRViewController>& vc) { viewController_ = vc; }
    void setCommandDelegate(const std::weak_ptr<TSRCommandDelegate>& delegate) { commandDelegate_ = delegate; }

    // The localized text for key from the plug-in's resource bundle ("<ClassName>.bundle" in the app
    // bundle, table Localizable.strings); the key itself when there is no translation.
    std::string pluginLocalizedString(const std::string& key) const;
    // Path of the image "<ClassName>.bundle/<name>" in the app bundle (a .png is tried when the
    // name has no extension); nullopt when there is none.
    std::optional<std::string> pluginImageResource(const std::string& name) const;

    // Sends a result through the command delegate when it is still there.
    void sendResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId);

protected:
    using Action = std::function<void(const TSRInvokedUrlCommand&)>;
    void registerAction(const std::string& name, Action action) { actions_[name] = std::move(action); }
    // Registers a member function of the derived class as an action.
    template <typename Derived>
    void registerAction(const std::string& name, void (Derived::*method)(const TSRInvokedUrlCommand&)) {
        auto* self = static_cast<Derived*>(this);
        actions_[name] = [self, method](const TSRInvokedUrlCommand& command) { (self->*method)(command); };
    }

private:
    std::unordered_map<std::string, Action> actions_;
    std::weak_ptr<TSRWebViewEngineProtocol> webViewEngine_;
    std::weak_ptr<TSRViewController> viewController_;
    std::weak_ptr<TSRCommandDelegate> commandDelegate_;
    bool hasPendingOperation_ = false;
    bool subscribed_ = false;
};

// Declares a plug-in's class name inside its class body.
#define TSR_PLUGIN_CLASS(Name) \
    std::string className() const override { return #Name; }
