/*
 * Runs a platform web view on a WebKitGTK widget: calls go down to WebKit, and its signals come
 * back to the navigation delegate, the UI delegate and the script-message handlers. create()
 * completes the configuration, builds the view and has it observe the user content, which the sync
 * methods mirror into WebKit. The app's own loads are noted by URL so that the policy signal can
 * tell them from the page's. Loads and direct evaluations first flush the script group, which
 * keeps scripts queued by evaluateInTurn() ahead of them. Signal handlers hold a strong reference
 * to the view, since a delegate may drop it.
 */
#include "platform/gtk/GtkWebView.h"

#include "platform/gtk/GtkLongPressPeer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/AppContainer.h"
#include "platform/Device.h"
#include "platform/GLibPtr.h"
#include "platform/JsonFastParse.h"
#include "platform/JsonLenient.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/gtk/GtkURLSchemeTask.h"

namespace platform {

// One script-message handler name registered with WebKit; the signal carries it back to us.
struct GtkWebView::ScriptMessageBinding {
    // Not an owning pointer: the view's destructor disconnects the handler, so no signal finds it
    // stale.
    GtkWebView* owner = nullptr;
    std::string name;
    gulong handlerId = 0;
};

namespace {

// The web views' website data (local storage, IndexedDB, cookies) and caches live in the app's data
// container, as on a phone: Library/WebKit and Library/Caches. One session per container.
WebKitNetworkSession* appNetworkSession() {
    // Only the latest session is kept here. When the container's root changes a new one is made,
    // while web views already built hold their own reference to the former.
    static std::string sessionRoot;
    static GObjectPtr<WebKitNetworkSession> session;
    const std::string root = AppContainer::root();
    if (!session || root != sessionRoot) {
        sessionRoot = root;
        const std::string data = root + "/Library/WebKit";
        session.reset(webkit_network_session_new(data.c_str(), (root + "/Library/Caches").c_str()));
        // Without this WebKitGTK keeps cookies in memory only, and they would be lost when the app
        // ends.
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                     (data + "/cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return session.get();
}

// The key under which a WebKit widget carries a pointer to its GtkWebView; fromWebKitWebView()
// reads it.
constexpr const char* kOwnerKey = "tsr-web-view";

std::string lowerCased(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

bool isValidScheme(const std::string& scheme) {
    // A scheme starts with a letter: "my-app+1" passes, "1app" and an empty name do not.
    if (scheme.empty() || !g_ascii_isalpha(scheme[0])) return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A configuration handed to the UI delegate with a new-window request, while it makes the web view.
struct OfferedConfiguration {
    // Neither pointer is owned. An entry is good only while onCreate() waits for its delegate, and
    // is erased right after.
    const WebViewConfiguration* configuration = nullptr;
    WebKitWebView* related = nullptr;
    std::optional<Url> url;
};

// A list, because a delegate asked for one window may cause another request before it returns.
std::vector<OfferedConfiguration>& offeredConfigurations() {
    static std::vector<OfferedConfiguration> offered;
    return offered;
}

// Shared by the whole process, as are the web context and WebKit's registrations in it.
std::set<std::string>& registeredSchemes() {
    static std::set<std::string> schemes;
    return schemes;
}

// The value of a script as our JSON: strings stay strings, undefined and null become null.
Json jsonFromValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return nullptr;
    // Taken directly, a string skips the round of quoting and parsing: hi would otherwise come
    // back as "hi" in quotes.
    if (jsc_value_is_string(value)) return takeString(jsc_value_to_string(value));
    GCharPtr text(jsc_value_to_json(value, 0));
    if (!text) {
        // Functions, symbols and cyclic objects have no JSON form.
        if (JSCContext* context = jsc_value_get_context(value)) jsc_context_clear_exception(context);
        return nullptr;
    }
    // WebKitGTK's structured access (a value object per property) costs about five times this
    // text round: stringify on its side, our fast parser on ours.
    constexpr size_t kLargeMessage = 1024 * 1024;
    // Asked for before parsing, because both ways of parsing below leave the function at once. The
    // limit is 1,048,576 bytes.
    if (std::strlen(text.get()) >= kLargeMessage) releaseFreedMemorySoon();
    // The fast parser may decline a text; the lenient one then tries, and what it discards too
    // becomes null.
    if (auto fast = parseJsonFast(text.get())) return std::move(*fast);
    Json parsed = tsrParseLenient(text.get());
    return parsed.is_discarded() ? Json() : parsed;
}

NavigationType navigationTypeFrom(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        default: return NavigationType::Other;
    }
}

// A navigation decision waiting for the delegate's answer; answered once.
struct PendingDecision {
    // Holding a reference lets the answer come after the signal has returned; WebKit waits for it.
    GObjectPtr<WebKitPolicyDecision> decision;
    bool answered = false;
};

// Lets a unique_ptr give back WebKit's reference-counted dialog, which is no GObject and so cannot
// use GObjectPtr.
struct ScriptDialogUnref {
    void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};

// A page dialog waiting for the UI delegate's answer; closed once, which resumes the page.
struct PendingDialog {
    std::unique_ptr<WebKitScriptDialog, ScriptDialogUnref> dialog;
    bool answered = false;
};

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// Effects go to the device's observers, as on the simulated device.
void emitEvent(Json event) {
    // Without a current device there is nobody to tell, and the event is dropped.
    if (Device::hasCurrent()) Device::current().emit(std::move(event));
}

void reportDialogResult(Json value) { emitEvent(Json{{"event", "dialogResult"}, {"value", std::move(value)}}); }

// Takes back the completion that evaluateJavaScript() released to WebKit, so it is freed on each
// path. The finish call comes before the test for an empty completion, since the value and the
// error must be collected and freed either way.
void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<JavaScriptCompletion> completion(static_cast<JavaScriptCompletion*>(data));
    GError* rawError = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPtr error(rawError);
    if (!*completion) return;
    if (error)
        (*completion)(Json(), std::string(error->message));
    else
        (*completion)(jsonFromValue(value.get()), std::nullopt);
}

}  // namespace

std::shared_ptr<GtkWebView> GtkWebView::create(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
    // From here on neither the configuration nor its user content controller is null, which the
    // sync methods rely on.
    if (!configuration) configuration = std::make_shared<WebViewConfiguration>();
    if (!configuration->userContentController)
        configuration->userContentController = std::make_shared<UserContentController>();
    WebKitWebView* related = nullptr;
    std::optional<Url> pendingURL;
    for (const auto& offered : offeredConfigurations()) {
        // Compared by address: a web view made from a copy of the offered configuration is not
        // related to the opener, and onCreate() then turns it down.
        if (offered.configuration != configuration.get()) continue;
        related = offered.related;
        pendingURL = offered.url;
    }
    auto view = std::make_shared<GtkWebView>(PassKey{}, frame, configuration, related, std::move(pendingURL));
    // Done here and not in the constructor, because observing needs the shared pointer, which
    // exists only after construction.
    configuration->userContentController->addObserver(view);
    // The content view's long-press recognisers act on the WebKit widget.
    view->buildScrollHierarchy()->setPeer(std::make_shared<GtkLongPressPeer>(view->widget()));
    return view;
}

GtkWebView::GtkWebView(PassKey, Rect frame, std::shared_ptr<WebViewConfiguration> configuration,
                       WebKitWebView* related, std::optional<Url> pendingURL)
    : WebView(frame, std::move(configuration)),
      contentManager_(webkit_user_content_manager_new()),
      settings_(webkit_settings_new()),
      relatedTo_(related),
      pendingURL_(std::move(pendingURL)) {
    // The schemes are registered before the WebKit view exists, so its first load already finds
    // them.
    registerURLSchemes();
    applySettings();
    // A related view shares the session of the view it comes from.
    gpointer raw = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                          contentManager_.get(), "settings", settings_.get(), nullptr)
                           : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                          "network-session", appNetworkSession(), "user-content-manager",
                                          contentManager_.get(), "settings", settings_.get(), nullptr);
    // g_object_new() returns a widget with a floating reference; sinking it makes this object an
    // owner, whether or not the widget is ever put in a window.
    webView_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(raw)));
    // Set before anything is loaded, because scheme requests find their way back to this object
    // through it.
    g_object_set_data(G_OBJECT(webView_.get()), kOwnerKey, this);
    scriptGroup_ = std::make_unique<GtkScriptGroup>(webView_.get());
    applyUserAgent();
    // The view becomes an observer only later, in create(), so what the controller already holds
    // is copied over here by hand.
    syncScriptMessageHandlers();
    syncUserScripts();

    GObject* object = G_OBJECT(webView_.get());
    // The handlers get a plain pointer to this object, by which the destructor finds and
    // disconnects them all.
    g_signal_connect(object, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(object, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(object, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(object, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
    g_signal_connect(object, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(object, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(object, "close", G_CALLBACK(onClose), this);
}

GtkWebView::~GtkWebView() {
    GObject* object = G_OBJECT(webView_.get());
    // The WebKit widget can outlive this object, for instance while a GTK container holds it. With
    // signals or the owner key left in place, it would reach a destroyed view.
    g_signal_handlers_disconnect_by_data(object, this);
    g_object_set_data(object, kOwnerKey, nullptr);
    // These handlers sit on the content manager and carry the binding as their data, so the
    // disconnect above does not cover them. They must go before the bindings are freed.
    for (const auto& [name, binding] : messageBindings_)
        g_signal_handler_disconnect(contentManager_.get(), binding->handlerId);
}

GtkWebView* GtkWebView::fromWebKitWebView(WebKitWebView* view) {
    // Gives null for a null view, and for a widget whose GtkWebView is gone or never was.
    return view ? static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kOwnerKey)) : nullptr;
}

// --- configuration -------------------------------------------------------------------------------

void GtkWebView::applySettings() {
    const WebViewConfiguration& c = *configuration();
    WebKitSettings* s = settings_.get();
    webkit_settings_set_enable_developer_extras(s, isInspectable());
    // Clamped first, then cut to a whole number: 9.7 gives 9, -3 gives 0.
    webkit_settings_set_minimum_font_size(s, static_cast<guint32>(std::clamp(c.minimumFontSize, 0.0, 1000.0)));
    // WebKitGTK has one switch for audio and video together, so requiring a gesture for either
    // kind requires it for both.
    webkit_settings_set_media_playback_requires_user_gesture(
        s, c.mediaTypesRequiringUserActionForPlayback != WebViewConfiguration::MediaNone);
    webkit_settings_set_media_playback_allows_inline(s, c.allowsInlineMediaPlayback);
    webkit_settings_set_javascript_can_open_windows_automatically(s, c.javaScriptCanOpenWindowsAutomatically);
}

void GtkWebView::applyOverscrollStyle() {
    // A scroll view that does not bounce: the page stops at its edges, with no overscroll effect
    // and no scrolling handed on from inner scrollers to the page.
    auto scroll = scrollView();
    // A view without a scroll view is treated as one that bounces and gets no style sheet.
    const bool wanted = scroll && !scroll->bounces;
    if (wanted == overscrollStyled_) return;
    overscrollStyled_ = wanted;
    WebKitUserContentManager* manager = contentManager_.get();
    // Clears every user style sheet of this view. That is harmless while this one is the only
    // sheet added; a second kind would have to be added again here.
    webkit_user_content_manager_remove_all_style_sheets(manager);
    if (!wanted) return;
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(":root, body { overscroll-behavior: none; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    // The manager keeps its own reference to the sheet, so ours is given back.
    webkit_user_style_sheet_unref(sheet);
}

void GtkWebView::applyUserAgent() {
    WebKitSettings* s = settings_.get();
    // A custom agent replaces the whole string, and the application name is not appended to it.
    if (customUserAgent()) {
        webkit_settings_set_user_agent(s, customUserAgent()->c_str());
        return;
    }
    // The reset has to come before the name is appended: the agent read back below would otherwise
    // still end with it, and a second call would make "... App App".
    webkit_settings_set_user_agent(s, nullptr);  // WebKit's own
    const std::string& application = configuration()->applicationNameForUserAgent;
    if (application.empty()) return;
    // Copied into a string, because the text belongs to the settings and is replaced by the next
    // call.
    std::string agent = webkit_settings_get_user_agent(s);
    agent += " " + application;
    webkit_settings_set_user_agent(s, agent.c_str());
}

void GtkWebView::setCustomUserAgent(std::optional<std::string> agent) {
    // The base class stores the value first, since applyUserAgent() reads it from there.
    WebView::setCustomUserAgent(std::move(agent));
    applyUserAgent();
}

void GtkWebView::setInspectable(bool on) {
    WebView::setInspectable(on);
    webkit_settings_set_enable_developer_extras(settings_.get(), on);
}

void GtkWebView::registerURLSchemes() {
    WebKitWebContext* context = webkit_web_context_get_default();
    for (const auto& [name, handler] : configuration()->urlSchemeHandlers) {
        if (!handler) continue;
        // Lower case, to match how onSchemeRequest() compares names; "MyApp" and "myapp" are
        // therefore one scheme.
        std::string scheme = lowerCased(name);
        if (!isValidScheme(scheme)) {
            TSRLog("Not a URL scheme, no handler registered: '%s'", name.c_str());
            continue;
        }
        if (WebViewConfiguration::handlesURLScheme(scheme)) {
            TSRLog("The web view serves %s URLs itself; its scheme handler is not used", scheme.c_str());
            continue;
        }
        // WebKit keeps one handler per scheme and web context; it finds the web view's own handler.
        if (!registeredSchemes().insert(scheme).second) continue;
        // No view is passed as data: the registration outlives any single view, so the callback
        // looks up the one that made the request.
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        // Secure, so that pages do not have the scheme's content blocked as mixed content;
        // CORS-enabled, so that pages of another origin can fetch from it under the usual CORS
        // rules.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

void GtkWebView::userContentDidChange(UserContentController&) {
    syncScriptMessageHandlers();
    syncUserScripts();
}

// Compares names only. Bindings whose name is gone are removed, new names are added and the rest
// stay. A handler exchanged under the same name needs nothing here, because onScriptMessage()
// looks the handler up for each message.
void GtkWebView::syncScriptMessageHandlers() {
    const auto& handlers = configuration()->userContentController->handlers();
    WebKitUserContentManager* manager = contentManager_.get();
    for (auto it = messageBindings_.begin(); it != messageBindings_.end();) {
        if (handlers.contains(it->first)) {
            ++it;
            continue;
        }
        // Disconnected before the erase below frees the binding that the handler has as its data.
        g_signal_handler_disconnect(manager, it->second->handlerId);
        webkit_user_content_manager_unregister_script_message_handler(manager, it->first.c_str(), nullptr);
        it = messageBindings_.erase(it);
    }
    for (const auto& [name, handler] : handlers) {
        if (messageBindings_.contains(name)) continue;
        // On the heap because the signal keeps its address: the binding stays where it is when the
        // pointer moves into the map and when the map grows.
        auto binding = std::make_unique<ScriptMessageBinding>();
        binding->owner = this;
        binding->name = name;
        // The signal's detail limits the handler to one name: for "app" it is
        // "script-message-received::app".
        std::string signal = "script-message-received::" + name;
        // Connected before the name is registered, so that no message can arrive with nobody
        // listening.
        binding->handlerId = g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessage), binding.get());
        if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), nullptr))
            TSRLog("Could not register the script message handler '%s'", name.c_str());
        messageBindings_[name] = std::move(binding);
    }
}

void GtkWebView::syncUserScripts() {
    WebKitUserContentManager* manager = contentManager_.get();
    // Rebuilt from nothing on each change, which keeps WebKit's scripts in the controller's order
    // without tracking single ones.
    webkit_user_content_manager_remove_all_scripts(manager);
    for (const UserScript& script : configuration()->userContentController->userScripts()) {
        // The manager takes its own reference; this one is given back at the end of each round.
        std::unique_ptr<WebKitUserScript, UserScriptUnref> added(webkit_user_script_new(
            script.source.c_str(),
            script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            script.injectionTime == UserScript::InjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                               : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, added.get());
    }
}

// --- loading and scripts -------------------------------------------------------------------------

void GtkWebView::expectOwnNavigation(const std::string& url) {
    // Loads that were never decided (replaced by a later one) are forgotten after a few.
    constexpr size_t kRemembered = 8;
    // The list never grows past eight: a ninth load pushes out the oldest.
    if (ownNavigations_.size() == kRemembered) ownNavigations_.erase(ownNavigations_.begin());
    ownNavigations_.push_back(url);
}

bool GtkWebView::takeOwnNavigation(const std::string& url) {
    // The same URL loaded twice is noted twice, and the first note is used up first.
    auto found = std::find(ownNavigations_.begin(), ownNavigations_.end(), url);
    if (found == ownNavigations_.end()) return false;
    // Older entries go with the match, since their loads were replaced before being decided: with
    // A, B and C noted, taking B leaves only C.
    ownNavigations_.erase(ownNavigations_.begin(), found + 1);
    return true;
}

void GtkWebView::loadRequest(const UrlRequest& request) {
    // Scripts still queued were meant for the page that is about to go.
    scriptGroup_->flush();
    emitEvent(Json{{"event", "load"}, {"url", request.url.absoluteString()}});
    // Noted before WebKit is asked to load, as the policy signal looks for it there.
    expectOwnNavigation(request.url.absoluteString());
    GObjectPtr<WebKitURIRequest> uriRequest(webkit_uri_request_new(request.url.absoluteString().c_str()));
    webkit_web_view_load_request(webView_.get(), uriRequest.get());
}

void GtkWebView::loadFileURL(const Url& url, const Url& readAccessURL) {
    scriptGroup_->flush();
    (void)readAccessURL;  // WebKitGTK reads file URLs without a per-load grant
    emitEvent(Json{{"event", "load"}, {"url", url.absoluteString()}});
    expectOwnNavigation(url.absoluteString());
    webkit_web_view_load_uri(webView_.get(), url.absoluteString().c_str());
}

void GtkWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) {
    scriptGroup_->flush();
    std::string base = baseURL ? baseURL->absoluteString() : std::string();
    // A missing base is reported as null, which observers can tell from an empty string.
    emitEvent(Json{{"event", "load"}, {"html", html}, {"baseURL", baseURL ? Json(base) : Json()}});
    // HTML without a base loads under about:blank, so that is the URL the policy signal will show.
    expectOwnNavigation(baseURL ? base : std::string("about:blank"));
    webkit_web_view_load_html(webView_.get(), html.c_str(), baseURL ? base.c_str() : nullptr);
}

void GtkWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    // Scripts queued earlier by evaluateInTurn() must run before this one.
    scriptGroup_->flush();
    // A file read's script is many megabytes: copied into an event only when someone observes.
    if (Device::hasCurrent() && Device::current().hasEventSink())
        emitEvent(Json{{"event", "eval"}, {"script", script}});
    if (!completion) {
        // Nobody takes the value: WebKit then makes no value object of it on this side.
        webkit_web_view_evaluate_javascript(webView_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // The completion has to outlive this call, so it moves to the heap and is released to
    // onEvaluated(), which deletes it.
    auto pending = std::make_unique<JavaScriptCompletion>(std::move(completion));
    webkit_web_view_evaluate_javascript(webView_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, onEvaluated, pending.release());
}

void GtkWebView::evaluateInTurn(const std::string& script) {
    // Observers still see every script as its own evaluation.
    if (Device::hasCurrent() && Device::current().hasEventSink())
        emitEvent(Json{{"event", "eval"}, {"script", script}});
    // Only queued: the script goes out at the latest with the next flush, which flushScripts() or
    // another load or evaluation brings about.
    scriptGroup_->add(script);
}

void GtkWebView::flushScripts() { scriptGroup_->flush(); }

void GtkWebView::reload() {
    scriptGroup_->flush();
    // With no URL there is nothing to expect or report, but WebKit is asked to reload all the
    // same.
    if (auto current = url()) {
        emitEvent(Json{{"event", "load"}, {"url", current->absoluteString()}});
        expectOwnNavigation(current->absoluteString());
    }
    webkit_web_view_reload(webView_.get());
}

std::optional<Url> GtkWebView::url() const {
    const char* uri = webkit_web_view_get_uri(webView_.get());
    if (uri && *uri) return Url::parse(uri);
    // Before its first load a view opened for a new window reports the URL that window was asked
    // for; other views report nothing.
    return pendingURL_;
}

std::optional<std::string> GtkWebView::title() const {
    // No title means no page: none loaded yet, or its content process is gone.
    if (contentProcessEnded_ || !webkit_web_view_get_uri(webView_.get())) return std::nullopt;
    // A page that has no title gives an empty string, which differs from the nullopt for no page.
    const char* title = webkit_web_view_get_title(webView_.get());
    return std::string(title ? title : "");
}

void GtkWebView::terminateWebContentProcess() {
    // Scripts asked for before the termination are still sent to the process first.
    scriptGroup_->flush();
    webkit_web_view_terminate_web_process(webView_.get());
}

namespace {

void onPageScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
    // Owns the callback that runPageScript() released, and frees it even when it is empty.
    std::unique_ptr<GtkWebView::ScriptDone> done(static_cast<GtkWebView::ScriptDone*>(data));
    GError* rawError = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPtr error(rawError);
    if (*done) (*done)(error ? std::optional<std::string>(error->message) : std::nullopt);
}

void onCaughtUp(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    GError* rawError = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPtr error(rawError);  // a page that is gone has nothing left to do either
    // Also called when the script failed, so that a caller waiting on the page is never left
    // hanging.
    if (*done) (*done)();
}

}  // namespace

// Reports only whether the script failed, not its value. The added line starts with a line break
// so that a source ending in a // comment cannot swallow it.
void GtkWebView::runPageScript(const std::string& source, ScriptDone done) {
    scriptGroup_->flush();
    // The page's own completion value is of no interest, and a value without a JSON form
    // (a window, a node) would read as a failure.
    std::string script = source + "\n;void 0;";
    auto pending = std::make_unique<ScriptDone>(std::move(done));
    webkit_web_view_evaluate_javascript(webView_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, onPageScriptDone, pending.release());
}

void GtkWebView::whenPageCaughtUp(std::function<void()> done) {
    // A zero timer resolves only after the page has come back to its event loop, so tasks that
    // were already due get their turn. The returned 0 is a plain value that WebKit can hand back.
    callWhenPageResolves("await new Promise(function (r) { setTimeout(r, 0); }); return 0;", std::move(done));
}

// After one turn of the event loop, two animation frames are nested, because the first callback
// runs before its frame is painted and the second only when the next one is due. If no frame
// comes, the 500 ms timer resolves the promise; if frames come first, they clear it.
void GtkWebView::whenPageHasDrawn(std::function<void()> done) {
    // A hidden page gets no animation frames; a timer then stands in for them.
    callWhenPageResolves("await new Promise(function (r) { setTimeout(r, 0); });"
                         "await new Promise(function (r) { var t = setTimeout(r, 500);"
                         " requestAnimationFrame(function () { requestAnimationFrame(function () {"
                         " clearTimeout(t); r(); }); }); }); return 0;",
                         std::move(done));
}

// WebKit runs the body as an async function, which is what allows await and return in it. The
// length of -1 means the text ends at its zero byte.
void GtkWebView::callWhenPageResolves(const char* body, std::function<void()> done) {
    scriptGroup_->flush();
    auto pending = std::make_unique<std::function<void()>>(std::move(done));
    webkit_web_view_call_async_javascript_function(webView_.get(), body, -1, nullptr, nullptr, nullptr, nullptr,
                                                   onCaughtUp, pending.release());
}

// --- signals -------------------------------------------------------------------------------------

void GtkWebView::onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* binding = static_cast<ScriptMessageBinding*>(data);
    GtkWebView* self = binding->owner;
    // The handler may let go of the last other reference to this view while it runs.
    auto keep = self->shared_from_this();
    const std::string name = binding->name;  // the handler may remove its own binding
    const auto& handlers = self->configuration()->userContentController->handlers();
    auto found = handlers.find(name);
    // A handler removed after the page posted its message gets nothing.
    if (found == handlers.end() || !found->second) return;
    // Copied out of the map, so the handler stays alive even if it removes itself while answering.
    auto handler = found->second;
    handler->didReceiveScriptMessage(ScriptMessage{name, jsonFromValue(value)});
}

std::optional<NavigationAction> GtkWebView::navigationActionFrom(WebKitNavigationAction* action, bool newWindow) const {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto url = Url::parse(uri ? uri : "");
    if (!url) return std::nullopt;
    NavigationAction result;
    result.request = UrlRequest(*url);
    // The method is replaced only when WebKit names one; otherwise the request keeps its default.
    if (const char* method = webkit_uri_request_get_http_method(request)) result.request.httpMethod = method;
    // Taken as the main frame's until the decision says otherwise (onDecidePolicy).
    result.request.mainDocumentURL = *url;
    result.navigationType = navigationTypeFrom(webkit_navigation_action_get_navigation_type(action));
    // A missing target frame is how the delegate recognises a request for a new window.
    if (newWindow)
        result.targetFrame.reset();
    else
        result.targetFrame = FrameInfo{true};
    result.sourceFrame = FrameInfo{true};
    return result;
}

gboolean GtkWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    // FALSE hands the decision back to WebKit's default; TRUE further down means it has been or
    // will be answered here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit shows what it can, downloads the rest
    auto* self = static_cast<GtkWebView*>(data);
    auto keep = self->shared_from_this();
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    auto action = self->navigationActionFrom(webkit_navigation_policy_decision_get_navigation_action(navigation),
                                             type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    // A URL that cannot be parsed never reaches the delegate. It is refused outright, since the
    // delegate would have nothing to judge.
    if (!action) {
        WebKitURIRequest* request =
            webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        TSRLog("Navigation to an unreadable URL refused: %s", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Looked up for each navigation, even before a page is shown, so that the note is used up and
    // cannot vouch for a later navigation of the page to the same URL.
    const bool own = self->takeOwnNavigation(action->request.url.absoluteString());
    // The app's own loads and everything before the first commit keep the main-frame marking from
    // navigationActionFrom(); after that, a navigation the page starts loses it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !own && self->pageCommitted_) {
        // Perhaps a subframe's: its main document stays the page that is shown. So a subframe
        // whose URL only an allow-intent entry lets through opens nothing (a tapped link still
        // does); a script navigation of the main frame to such a URL is refused the same way.
        const char* shown = webkit_web_view_get_uri(self->webView_.get());
        action->request.mainDocumentURL = Url::parse(shown ? shown : "");
        action->targetFrame = FrameInfo{false};
    }
    auto delegate = self->navigationDelegate();
    if (!delegate) return FALSE;
    auto pending = std::make_shared<PendingDecision>();
    // WebKit drops its reference when the signal returns, but the delegate may answer later.
    pending->decision.reset(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
    std::string url = action->request.url.absoluteString();
    // The answer captures only the decision and the URL, not the view, so it can still be given
    // after the view is gone.
    delegate->decidePolicyForNavigationAction(*self, *action, [pending, url](NavigationPolicy policy) {
        // A decision may be settled once; a repeated answer is ignored and sends no second event.
        if (pending->answered) return;
        pending->answered = true;
        emitEvent(Json{{"event", "navigation"},
                       {"url", url},
                       {"decision", policy == NavigationPolicy::Allow ? "allow" : "cancel"}});
        if (policy == NavigationPolicy::Allow)
            webkit_policy_decision_use(pending->decision.get());
        else
            webkit_policy_decision_ignore(pending->decision.get());
    });
    return TRUE;
}

void GtkWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    auto keep = self->shared_from_this();
    auto delegate = self->navigationDelegate();
    // Never reset: from the first commit on there is a page whose subframes may navigate.
    if (event == WEBKIT_LOAD_COMMITTED) self->pageCommitted_ = true;
    if (event == WEBKIT_LOAD_STARTED) {
        // Applied as a load starts, so the new page has the style from the beginning; a changed
        // bounce setting takes effect with the next load.
        self->applyOverscrollStyle();
        // Both flags describe the load before this one, and are cleared before the delegate hears
        // of the new one.
        self->loadFailed_ = false;
        self->contentProcessEnded_ = false;
        if (delegate) delegate->didStartProvisionalNavigation(*self);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // WebKit also reports a failed load as finished; the failure was already told.
        if (!self->loadFailed_ && delegate) delegate->didFinishNavigation(*self);
    }
}

gboolean GtkWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    auto keep = self->shared_from_this();
    // Set before the delegate is told, because WebKit's finished event follows and must not be
    // reported as a success.
    self->loadFailed_ = true;
    // Covers both a missing error and an error without a text.
    std::string description = error && error->message ? error->message : "Unknown error";
    if (auto delegate = self->navigationDelegate()) {
        if (event == WEBKIT_LOAD_STARTED)
            delegate->didFailProvisionalNavigation(*self, description);
        else
            delegate->didFailNavigation(*self, description);
    }
    return TRUE;  // the page stays as it is: no error page of WebKit's own
}

void GtkWebView::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    auto keep = self->shared_from_this();
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                             : "was ended";
    TSRLog("The web content process %s", why);
    // Set before the delegate runs, so that title() already reports no page if the delegate asks;
    // the next load clears it.
    self->contentProcessEnded_ = true;
    if (auto delegate = self->navigationDelegate()) delegate->webContentProcessDidTerminate(*self);
}

gboolean GtkWebView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    auto keep = self->shared_from_this();
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // leaving the page is never held up
        return TRUE;
    }
    const char* rawMessage = webkit_script_dialog_get_message(dialog);
    const std::string message = rawMessage ? rawMessage : "";
    auto ui = self->uiDelegate();
    if (!ui) {
        // No one to ask: an alert just returns, a confirm is false, a prompt null.
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        // TRUE without a kept reference: the dialog closes as the signal ends, with the answer set
        // so far.
        return TRUE;
    }
    auto pending = std::make_shared<PendingDialog>();
    // This reference keeps the dialog open after the signal returns. The page's script stands
    // still until the answer closes it.
    pending->dialog.reset(webkit_script_dialog_ref(dialog));
    const FrameInfo frame{true};
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            ui->runJavaScriptAlertPanel(*self, message, frame, [pending] {
                // A panel that answers twice must not close the dialog again.
                if (pending->answered) return;
                pending->answered = true;
                webkit_script_dialog_close(pending->dialog.get());
                reportDialogResult(nullptr);
            });
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            ui->runJavaScriptConfirmPanel(*self, message, frame, [pending](bool confirmed) {
                if (pending->answered) return;
                pending->answered = true;
                // The answer has to be set before the close, as closing resumes the page with
                // whatever is set.
                webkit_script_dialog_confirm_set_confirmed(pending->dialog.get(), confirmed);
                webkit_script_dialog_close(pending->dialog.get());
                reportDialogResult(confirmed);
            });
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: {
            const char* rawDefault = webkit_script_dialog_prompt_get_default_text(dialog);
            std::optional<std::string> defaultText;
            // Kept apart from an empty text, so the delegate can tell prompt() without a default
            // from one with "".
            if (rawDefault) defaultText = rawDefault;
            ui->runJavaScriptTextInputPanel(
                *self, message, defaultText, frame, [pending](std::optional<std::string> text) {
                    if (pending->answered) return;
                    pending->answered = true;
                    // Without a text the page's prompt() returns null.
                    if (text) webkit_script_dialog_prompt_set_text(pending->dialog.get(), text->c_str());
                    webkit_script_dialog_close(pending->dialog.get());
                    reportDialogResult(text ? Json(*text) : Json());
                });
            break;
        }
        default:
            // Another type of dialog is left to WebKit, and the pending reference is dropped on
            // return.
            return FALSE;
    }
    return TRUE;
}

GtkWidget* GtkWebView::onCreate(WebKitWebView*, WebKitNavigationAction* navigationAction, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    auto keep = self->shared_from_this();
    auto ui = self->uiDelegate();
    // Returning null refuses the window; the page's window.open() then gives null.
    if (!ui) return nullptr;
    auto action = self->navigationActionFrom(navigationAction, true);
    if (!action) return nullptr;
    // The delegate gets a copy of this view's configuration; a web view made with it is related to this one.
    auto offered = std::make_shared<WebViewConfiguration>(*self->configuration());
    // The entry is how create(), called by the delegate inside the next line, learns that the
    // configuration belongs to this window request and which view to relate to.
    offeredConfigurations().push_back({offered.get(), self->webView_.get(), action->request.url});
    std::shared_ptr<WebView> child = ui->createWebView(*self, offered, *action);
    // Erased by address as soon as the delegate returns, as both pointers may go stale after that.
    // A view made later from the same configuration is an ordinary, unrelated one.
    std::erase_if(offeredConfigurations(), [&](const auto& o) { return o.configuration == offered.get(); });
    if (!child) return nullptr;
    auto* gtkChild = dynamic_cast<GtkWebView*>(child.get());
    // WebKit requires the new view to be related to the one that opened it, and that can be set
    // only at creation.
    if (!gtkChild || gtkChild->relatedTo_ != self->webView_.get()) {
        TSRLog("A new window needs a web view made with the configuration it was offered; nothing was opened");
        return nullptr;
    }
    // WebKit does not take a reference of its own: the child's owner keeps it.
    return GTK_WIDGET(gtkChild->webView_.get());
}

void GtkWebView::onClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    // The delegate is likely to drop its reference to the view when told of the close.
    auto keep = self->shared_from_this();
    if (auto ui = self->uiDelegate()) ui->webViewDidClose(*self);
}

void GtkWebView::onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    // One callback serves all views, so the owner is found through the widget; it is null when
    // that view has been destroyed.
    GtkWebView* self = fromWebKitWebView(webkit_uri_scheme_request_get_web_view(request));
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* rawScheme = webkit_uri_scheme_request_get_scheme(request);
    const std::string scheme = lowerCased(rawScheme ? rawScheme : "");
    std::shared_ptr<URLSchemeHandler> handler;
    if (self) {
        // Names are compared in lower case, as they were registered. If two differ only in case,
        // the later one in the map's order is used.
        for (const auto& [name, candidate] : self->configuration()->urlSchemeHandlers)
            if (candidate && lowerCased(name) == scheme) handler = candidate;
    }
    auto url = Url::parse(uri ? uri : "");
    // The request must be ended even without a handler, or the page would wait for it for ever.
    if (!self || !handler || !url) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No handler for %s", uri ? uri : "(none)"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto keep = self->shared_from_this();
    UrlRequest parsed(*url);
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) parsed.httpMethod = method;
    // The task outlives this call for as long as the handler keeps it. A handler that drops it
    // unanswered makes the load fail through the task's destructor.
    auto task = std::make_shared<GtkURLSchemeTask>(request, std::move(parsed));
    handler->startURLSchemeTask(*self, task);
}

}  // namespace platform
