/*
 * Stands in for a push service's client on the device itself: settings, identities and
 * subscriptions live in one JSON object, saved to a file in the app's data container. Setters
 * check their arguments first, then change the object through state(), call save(), and, where the
 * service would hear of it, report the call to the current Device with sendOut(). Answers to the
 * app go through later(), so callbacks run from the main queue and not inside the call. Changes to
 * permission or subscription follow one pattern: take a snapshot, change, then let a notify method
 * compare and tell observers. The methods from receive() on play the server's and the user's part
 * against the same state.
 */
#include "platform/LocalPushClient.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Alert.h"
#include "platform/AppContainer.h"
#include "platform/Authorization.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"

namespace platform {
namespace {

// A smaller number is more severe. The stored level is a ceiling: at kWarn (3) levels 1 to 3 are
// written and 4 to 6 are dropped.
enum LogLevel { kNone = 0, kFatal = 1, kError = 2, kWarn = 3, kInfo = 4, kDebug = 5, kVerbose = 6 };

// GLib allocates the text; GCharPtr owns it, and the return value copies it before the pointer
// goes out of scope.
std::string newId() {
    GCharPtr uuid(g_uuid_string_random());
    return uuid.get();
}

// Gives two lower-case digits per byte, so 32 bytes become 64 characters. A byte of 167 gives 167
// >> 4 = 10, "a", and 167 & 15 = 7, "7".
std::string randomHex(size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        // The upper bound is excluded, so b stays within 0 to 255 and both digit indexes within 0
        // to 15.
        const guint32 b = g_random_int_range(0, 256);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Also serves as the schema for loading: state() drops saved keys that are not listed here and
// checks a saved value against the kind of its default, where null stands for "a text or nothing".
// A new saved setting needs an entry here, or it is lost at the next load.
Json defaultState() {
    return {{"appId", nullptr},          {"userId", nullptr},       {"pushToken", nullptr},
            {"permission", "notDetermined"}, {"hasPrompted", false},    {"pushDisabled", false},
            {"tags", Json::object()},     {"email", Json::object()}, {"sms", Json::object()},
            {"externalUserId", nullptr},  {"triggers", Json::object()}, {"requiresPrivacyConsent", false},
            {"consentGiven", false},      {"locationShared", true},   {"logLevel", kWarn},
            {"visualLogLevel", kNone},    {"inAppPaused", false},    {"language", nullptr},
            {"launchURLsInApp", false},   {"providesNotificationSettingsView", false}};
}

// Reads without inserting, which operator[] on a non-const object would do. Returns a copy, so the
// result outlives later changes to the object.
Json orNull(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? Json() : *it;
}

// Calls the observers still alive and drops expired ones on the way, so nobody has to unregister.
// The locked pointer keeps an observer alive for the length of its call.
template <typename Observer, typename Call>
void notifyAll(std::vector<std::weak_ptr<Observer>>& observers, Call call) {
    for (auto it = observers.begin(); it != observers.end();) {
        if (auto o = it->lock()) {
            call(*o);
            ++it;
        } else {
            // erase() already returns the next element, so the iterator is not advanced on this
            // path.
            it = observers.erase(it);
        }
    }
}

// Ignores an observer that is already gone and one that is in the list, so registering twice does
// not double the calls. Weak pointers have no equality, hence the comparison of locked ones.
void addObserver(std::vector<std::weak_ptr<PushStateObserver>>& list, std::weak_ptr<PushStateObserver> observer) {
    auto wanted = observer.lock();
    if (!wanted) return;
    for (auto& o : list)
        if (o.lock() == wanted) return;
    list.push_back(std::move(observer));
}

}  // namespace

LocalPushClient::LocalPushClient() = default;

// Worked out afresh at each call, which is how state() notices that the container has moved.
std::string LocalPushClient::statePath() { return AppContainer::libraryPath() + "/PushClient/state.json"; }

// Gateway to the saved state: it loads on first use and returns the cached object while the path
// stays the same. Saved values are laid over the defaults, so keys missing from an older file
// still have a value and the typed get<>() calls elsewhere find the kind they expect.
Json& LocalPushClient::state() {
    // The data container can change between launches in one process (tests): read the state again then.
    const std::string path = statePath();
    if (path == loadedFrom_) return state_;
    // Set before reading, so a missing or unreadable file is tried once and not at every call; the
    // defaults then stay in memory until save() writes them.
    loadedFrom_ = path;
    state_ = defaultState();
    std::ifstream in(path);
    if (!in) return state_;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions switched off, broken text gives a discarded value. It is not an object, so
    // it takes the same branch as valid JSON of another kind.
    Json saved = Json::parse(text.str(), nullptr, false);
    if (!saved.is_object()) {
        platform::log("PushClient: ignoring unreadable state file " + path);
        return state_;
    }
    // A value of another kind than the state keeps (a file edited by hand) is left at its default.
    for (auto& [key, value] : saved.items()) {
        // Unknown keys are not carried over, so they also vanish from the file at the next save.
        if (!state_.contains(key)) continue;
        const Json& kept = state_[key];
        // A null default accepts null or a text. Numbers are tested with is_number_integer()
        // because the library has separate signed and unsigned types: a parsed 5 is unsigned and
        // might not equal the default's type, while 2.5 is turned down. Other defaults need
        // exactly the same type.
        const bool sameKind = kept.is_null() ? (value.is_null() || value.is_string())
                                             : (kept.is_number() ? value.is_number_integer() : value.type() == kept.type());
        if (sameKind) state_[key] = value;
    }
    return state_;
}

// Writes to the path state() last loaded from, so state() must have run before. A failed write is
// only logged: the change still holds in memory and goes out with the next save that works.
void LocalPushClient::save() {
    std::error_code ec;
    // The error code overload does not throw. If the folder cannot be made, the write below fails
    // and is logged there.
    std::filesystem::create_directories(std::filesystem::path(loadedFrom_).parent_path(), ec);
    const std::string text = state_.dump(2);
    GError* error = nullptr;
    // GLib writes a temporary file and renames it over the old one, so a crash halfway does not
    // leave a truncated state file.
    if (!g_file_set_contents(loadedFrom_.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
        platform::log(std::string("PushClient: could not save its state: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
}

// Queues the task on the main queue and skips it if the client is gone by then; tasks that capture
// a bare this depend on that check. The client must be owned by a shared_ptr: otherwise
// weak_from_this() is empty and no task would run.
void LocalPushClient::later(std::function<void()> task) {
    std::weak_ptr<LocalPushClient> weak = weak_from_this();
    dispatchMain([weak, task = std::move(task)] {
        if (weak.lock()) task();
    });
}

// Hands out the failure armed for this call and removes it, so it strikes once. Setters ask for it
// after checking their arguments, so a refused call does not use it up, and before changing state,
// so a failed call leaves nothing behind.
std::optional<PushError> LocalPushClient::takeFailure(const std::string& call) {
    auto it = failures_.find(call);
    if (it == failures_.end()) return std::nullopt;
    PushError error = std::move(it->second);
    failures_.erase(it);
    return error;
}

// The key is the name the method passes to takeFailure(), for example "setEmail". Arming the same
// name again before it is used replaces the earlier error.
void LocalPushClient::failNext(const std::string& call, PushError error) { failures_[call] = std::move(error); }

// True only while consent is required and not yet given. Callers then return at once: state stays
// as it was and neither success nor failure is called, the log line being the only trace.
bool LocalPushClient::blockedByConsent(const char* call) {
    Json& s = state();
    if (!s["requiresPrivacyConsent"].get<bool>() || s["consentGiven"].get<bool>()) return false;
    platform::log(std::string("PushClient: ") + call + " was called before the user gave the privacy consent; ignored");
    return true;
}

// Returns void so that a caller can refuse and leave in one statement. Calls without a failure
// callback pass none, and then the reason is only logged.
void LocalPushClient::refuse(const char* call, const std::string& why, const Failure& failure) {
    platform::log(std::string("PushClient: ") + call + " refused: " + why);
    if (failure) {
        // The reason goes in twice, as the "error" entry of the error's details and as its
        // description.
        PushError error{{{"error", why}}, why};
        later([failure, error] { failure(error); });
    }
}

// Makes the call visible outside as a device event. Setting the language to "fr" emits event
// "pushClient", call "setLanguage", language "fr". Without a current device nothing is sent, but
// the caller's state change stands.
void LocalPushClient::sendOut(const char* call, Json fields) {
    if (!Device::hasCurrent()) return;
    Json event = {{"event", "pushClient"}, {"call", call}};
    // Fields are merged at the top level beside "event" and "call", so a field with one of those
    // names would overwrite it.
    for (auto& [key, value] : fields.items()) event[key] = value;
    Device::current().emit(std::move(event));
}

// Held in memory only, so it has to be set again in each run, before the init that reports it.
void LocalPushClient::setWrapperType(const std::string& kind) { wrapperType_ = kind; }

void LocalPushClient::setAppId(const std::optional<std::string>& appId) {
    if (!appId) return;  // keeps the one saved from an earlier launch
    Json& s = state();
    // A stored null differs from a text, so a first id is taken too; an unchanged id costs no
    // write.
    if (s["appId"] != *appId) {
        s["appId"] = *appId;
        save();
    }
}

// Registers the device once an app id is known, from setAppId() or from the saved file, and may
// therefore be called more than once. The user id is made at the first registration and reused
// after that.
void LocalPushClient::initWithLaunchOptions(const Json& launchOptions) {
    Json& s = state();
    if (s["appId"].is_null()) {
        // At launch the app id is not known yet: the page's init gives it.
        return;
    }
    if (blockedByConsent("init")) return;
    // Taken before the user id is created: on a device that already has permission and a token,
    // the new id is what turns isSubscribed true, and observers should see that step.
    const Json before = subscriptionState();
    if (s["userId"].is_null()) {
        s["userId"] = newId();
        save();
    }
    // An unset wrapper type goes out as null, so the key is there either way.
    Json fields = {{"appId", s["appId"]}, {"userId", s["userId"]}, {"wrapper", wrapperType_ ? Json(*wrapperType_) : Json()}};
    if (launchOptions.is_object() && !launchOptions.empty()) fields["launchOptions"] = launchOptions;
    sendOut("register", std::move(fields));
    notifySubscription(before);
}

void LocalPushClient::setNotificationOpenedHandler(std::function<void(const PushOpenedResult&)> handler) {
    openedHandler_ = std::move(handler);
    // An opening that came before anyone listened (the app was started by it) goes to the first handler.
    if (openedHandler_ && pendingOpened_) {
        // Copied and cleared before the call, so a handler that sets a handler again from inside
        // does not receive the same opening twice. Setting an empty handler leaves the pending
        // opening waiting.
        PushOpenedResult result = *pendingOpened_;
        pendingOpened_.reset();
        openedHandler_(result);
    }
}

// Once set, this handler decides about notifications received in the foreground: receive() shows
// one only when the handler runs the completion with a notification.
void LocalPushClient::setNotificationWillShowInForegroundHandler(
    std::function<void(const PushNotification&, Completion)> handler) {
    foregroundHandler_ = std::move(handler);
}

void LocalPushClient::setInAppMessageClickHandler(std::function<void(const InAppMessageAction&)> handler) {
    clickHandler_ = std::move(handler);
}

// Only a weak reference is kept, so the caller must keep the handler alive; after it is gone,
// lifecycle events are accepted but reach nobody.
void LocalPushClient::setInAppMessageLifecycleHandler(std::weak_ptr<InAppMessageLifecycleHandler> handler) {
    lifecycleHandler_ = std::move(handler);
}

// The four kinds have separate lists, so one object may watch several of them and is registered
// once in each.
void LocalPushClient::addPermissionObserver(std::weak_ptr<PushStateObserver> o) { addObserver(permissionObservers_, std::move(o)); }
void LocalPushClient::addSubscriptionObserver(std::weak_ptr<PushStateObserver> o) { addObserver(subscriptionObservers_, std::move(o)); }
void LocalPushClient::addEmailSubscriptionObserver(std::weak_ptr<PushStateObserver> o) { addObserver(emailObservers_, std::move(o)); }
void LocalPushClient::addSMSSubscriptionObserver(std::weak_ptr<PushStateObserver> o) { addObserver(smsObservers_, std::move(o)); }

// Doubles as the snapshot that notifyPermission() compares, so a field added here also becomes a
// reason to notify.
Json LocalPushClient::permissionState() {
    Json& s = state();
    const std::string status = s["permission"].get<std::string>();
    return {{"hasPrompted", s["hasPrompted"]}, {"provisional", status == "provisional"}, {"status", status}};
}

// isSubscribed is derived, not stored: it needs permission, push not disabled, a user id and a
// token. With permission granted and both ids present, isPushDisabled = true still gives false.
// Code that changes one of these takes this snapshot first and passes it to notifySubscription().
Json LocalPushClient::subscriptionState() {
    Json& s = state();
    const std::string status = s["permission"].get<std::string>();
    const bool permitted = status == "granted" || status == "provisional";
    const bool subscribed = permitted && !s["pushDisabled"].get<bool>() && !s["userId"].is_null() && !s["pushToken"].is_null();
    return {{"userId", s["userId"]}, {"pushToken", s["pushToken"]}, {"isSubscribed", subscribed},
            {"isPushDisabled", s["pushDisabled"]}};
}

// Having an address is what counts as subscribed. After a logout the stored object is empty, so
// both fields read null and isSubscribed is false.
Json LocalPushClient::emailState() {
    const Json& e = state()["email"];
    return {{"emailUserId", orNull(e, "userId")}, {"emailAddress", orNull(e, "address")},
            {"isSubscribed", orNull(e, "address").is_string()}};
}

Json LocalPushClient::smsState() {
    const Json& e = state()["sms"];
    return {{"smsUserId", orNull(e, "userId")}, {"smsNumber", orNull(e, "number")},
            {"isSubscribed", orNull(e, "number").is_string()}};
}

// Expects the snapshot from before the change and reads the new one itself, so it must run after
// the change. Equal snapshots mean silence, which lets callers notify without checking whether
// anything changed.
void LocalPushClient::notifyPermission(const Json& from) {
    Json to = permissionState();
    if (from == to) return;
    Json changes = {{"from", from}, {"to", to}};
    notifyAll(permissionObservers_, [&](PushStateObserver& o) { o.onOSPermissionChanged(changes); });
}

void LocalPushClient::notifySubscription(const Json& from) {
    Json to = subscriptionState();
    if (from == to) return;
    Json changes = {{"from", from}, {"to", to}};
    notifyAll(subscriptionObservers_, [&](PushStateObserver& o) { o.onOSSubscriptionChanged(changes); });
}

// Unlike the permission and subscription observers, which get one object with "from" and "to",
// e-mail and SMS observers get the two states as separate arguments.
void LocalPushClient::notifyEmail(const Json& from) {
    Json to = emailState();
    if (from == to) return;
    notifyAll(emailObservers_, [&](PushStateObserver& o) { o.onOSEmailSubscriptionChanged(from, to); });
}

void LocalPushClient::notifySMS(const Json& from) {
    Json to = smsState();
    if (from == to) return;
    notifyAll(smsObservers_, [&](PushStateObserver& o) { o.onOSSMSSubscriptionChanged(from, to); });
}

// Flattens the separate states into one object. The subscribed flags are taken from the same
// methods the observers' snapshots use, so both views agree.
Json LocalPushClient::deviceState() {
    Json& s = state();
    Json sub = subscriptionState();
    Json email = emailState();
    Json sms = smsState();
    const std::string status = s["permission"].get<std::string>();
    return {{"hasNotificationPermission", status == "granted" || status == "provisional"},
            {"isPushDisabled", s["pushDisabled"]},
            {"isSubscribed", sub["isSubscribed"]},
            {"userId", s["userId"]},
            {"pushToken", s["pushToken"]},
            {"notificationPermissionStatus", status},
            {"emailUserId", email["emailUserId"]},
            {"emailAddress", email["emailAddress"]},
            {"isEmailSubscribed", email["isSubscribed"]},
            {"smsUserId", sms["smsUserId"]},
            {"smsNumber", sms["smsNumber"]},
            {"isSMSSubscribed", sms["isSubscribed"]},
            {"externalUserId", s["externalUserId"]}};
}

// Shows the course of most calls with callbacks: check, armed failure, change, save, event,
// answer. This one works without privacy consent.
void LocalPushClient::setLanguage(const Json& language, Success success, Failure failure) {
    if (!language.is_string() || language.get<std::string>().empty())
        return refuse("setLanguage", "the language must be a non-empty text", failure);
    if (auto error = takeFailure("setLanguage")) return later([failure, e = *error] { failure(e); });
    state()["language"] = language;
    save();
    sendOut("setLanguage", {{"language", language}});
    later([success] { success(nullptr); });
}

// Both values are checked before either is stored, so a bad one leaves both levels unchanged.
void LocalPushClient::setLogLevel(const Json& console, const Json& visual) {
    if (!console.is_number_integer() || !visual.is_number_integer())
        return refuse("setLogLevel", "the log levels must be integers");
    state()["logLevel"] = console;
    state()["visualLogLevel"] = visual;
    save();
}

void LocalPushClient::log(int level, const std::string& message) {
    const Json& console = state()["logLevel"];
    // Level 0 or below is not a message level and is dropped. With a stored level of 3, a message
    // of level 3 passes and one of level 4 does not; a stored 0 silences everything.
    if (level <= kNone || (console.is_number_integer() && level > console.get<int>())) return;
    // Qualified because the member of the same name hides the free function here.
    platform::log("PushClient: " + message);
}

void LocalPushClient::getTags(Success success) {
    // Copied now, so the callback gets the tags as they were at the call, even if they change
    // before it runs.
    Json tags = state()["tags"];
    later([success, tags] { success(tags); });
}

// Merges into the stored tags: names that are not mentioned keep their value. Two results are
// built side by side, the stored tags and the event's list of what this call changed.
void LocalPushClient::sendTags(const Json& tags) {
    if (!tags.is_object()) return refuse("sendTags", "the tags must be a dictionary");
    if (blockedByConsent("sendTags")) return;
    Json& stored = state()["tags"];
    Json sent = Json::object();
    for (auto& [key, value] : tags.items()) {
        // Values are kept as texts, as the service keeps them; null deletes the tag.
        if (value.is_null()) {
            // Deleting is an erase in the store but an empty text in the event, so that the
            // receiver sees which tag went.
            stored.erase(key);
            sent[key] = "";
        } else if (value.is_string()) {
            stored[key] = value;
            sent[key] = value;
        } else if (value.is_number() || value.is_boolean()) {
            // dump() gives the JSON spelling: 12 becomes "12" and true becomes "true".
            stored[key] = value.dump();
            sent[key] = value.dump();
        } else {
            platform::log("PushClient: sendTags: the value of tag \"" + key + "\" is neither a text nor a number; left out");
        }
    }
    save();
    sendOut("sendTags", {{"tags", sent}});
}

// Keys that are not stored are harmless, since erasing them does nothing, but the event still
// lists them.
void LocalPushClient::deleteTags(const Json& keys) {
    if (!keys.is_array()) return refuse("deleteTags", "the keys must be a list");
    if (blockedByConsent("deleteTags")) return;
    Json& stored = state()["tags"];
    Json deleted = Json::array();
    for (const auto& key : keys) {
        if (!key.is_string()) {
            platform::log("PushClient: deleteTags: a key that is not a text is left out");
            continue;
        }
        stored.erase(key.get<std::string>());
        deleted.push_back(key);
    }
    save();
    sendOut("deleteTags", {{"keys", deleted}});
}

// Common end of every permission change here. Both snapshots are taken first because one change
// can alter both: a first grant also creates the token, which is part of the subscription state
// even if the device does not count as subscribed yet.
void LocalPushClient::setPermission(const std::string& status) {
    Json& s = state();
    const Json permissionBefore = permissionState();
    const Json subscriptionBefore = subscriptionState();
    s["permission"] = status;
    // The token is made once, at the first grant, and survives a later denial, so granting again
    // brings back the same one.
    if ((status == "granted" || status == "provisional") && s["pushToken"].is_null()) s["pushToken"] = randomHex(32);
    save();
    notifyPermission(permissionBefore);
    notifySubscription(subscriptionBefore);
}

// Records the user's answer with Authorization as well as in the client's own state, so the two
// agree afterwards. Observers are told before the app's callback runs; that callback may be empty.
void LocalPushClient::answerPermission(const std::string& status, const std::function<void(bool)>& answer) {
    Authorization::authorize("notifications",
                             status == "denied" ? AuthorizationStatus::Denied : AuthorizationStatus::Granted);
    setPermission(status);
    if (answer) answer(status == "granted");
}

// Settled permissions are answered at once: "granted" gives true, "denied" gives false. From
// "notDetermined" or "provisional" it goes on, using the first source that applies: an answer
// already known to Authorization, the simulated user when there is no screen, or an alert on
// screen.
void LocalPushClient::promptForPushNotifications(const Json& fallbackToSettings, std::function<void(bool)> answer) {
    Json& s = state();
    const std::string status = s["permission"].get<std::string>();
    if (status == "granted") return later([answer] { answer(true); });
    if (status == "denied") {
        // Asked once already: only the settings can change it now.
        if (fallbackToSettings.is_boolean() && fallbackToSettings.get<bool>() && Device::hasCurrent()) {
            if (auto url = Url::parse("app-settings:")) Device::current().openExternalURL(*url);
        }
        return later([answer] { answer(false); });
    }
    s["hasPrompted"] = true;
    save();
    // An answer the user gave to the device before (op authorize) stands.
    const AuthorizationStatus known = Authorization::status("notifications");
    if (known != AuthorizationStatus::NotDetermined) {
        // Any known status other than Granted is treated as a denial.
        const std::string answered = known == AuthorizationStatus::Granted ? "granted" : "denied";
        // Capturing this is possible because later() drops the task when the client no longer
        // exists.
        return later([this, answered, answer] { answerPermission(answered, answer); });
    }
    std::shared_ptr<ViewController> presenter;
    if (Device::hasCurrent()) {
        // The topmost presented controller is used, so the alert appears above whatever is already
        // shown.
        if (auto window = Device::current().keyWindow())
            if (auto root = window->rootViewController()) presenter = root->topPresentedViewController();
    }
    if (!presenter) {
        // Nothing to ask the user on: the device answers as its simulated user does.
        const bool granted = Authorization::request("notifications") == AuthorizationStatus::Granted;
        return later([this, granted, answer] { answerPermission(granted ? "granted" : "denied", answer); });
    }
    auto bundle = Bundle::mainBundle();
    // The app's display name may be missing or not a text; the alert then says "This app".
    Json name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : Json();
    const std::string app = name.is_string() ? name.get<std::string>() : "This app";
    auto alert = std::make_shared<AlertController>(
        "\u201c" + app + "\u201d Would Like to Send You Notifications",
        "Notifications may include alerts, sounds, and icon badges. These can be configured in Settings.");
    // The alert owns its actions, so an action holding the alert strongly would form a cycle that
    // is not released. The client is weak too, since the user may answer after it is gone.
    std::weak_ptr<LocalPushClient> weak = weak_from_this();
    std::weak_ptr<AlertController> weakAlert = alert;
    for (const char* title : {"Don\u2019t Allow", "Allow"}) {
        // The choice is told from the title, so a changed "Allow" in the list must be changed here
        // as well.
        const bool allow = std::string(title) == "Allow";
        alert->addAction({title, allow ? AlertController::Action::Style::Default : AlertController::Action::Style::Cancel,
                          [weak, weakAlert, allow, answer] {
                              // Dismissal is asked for before the answer is passed on, so a
                              // callback that presents something of its own comes after it.
                              if (auto shown = weakAlert.lock()) shown->dismissViewController(true);
                              if (auto self = weak.lock()) self->answerPermission(allow ? "granted" : "denied", answer);
                          }});
    }
    presenter->presentViewController(alert, true);
}

// Changes something only from "notDetermined". Otherwise it reports the standing decision: true
// for "granted" and "provisional", false for "denied".
void LocalPushClient::registerForProvisionalAuthorization(std::function<void(bool)> answer) {
    const std::string status = state()["permission"].get<std::string>();
    if (status == "notDetermined") {
        // Provisional: granted quietly, without asking.
        return later([this, answer] {
            setPermission("provisional");
            answer(true);
        });
    }
    const bool accepted = status != "denied";
    later([answer, accepted] { answer(accepted); });
}

// Leaves permission and token alone, so enabling push again restores the subscription with the
// same token. Observers are told within the call, not through later().
void LocalPushClient::disablePush(const Json& disabled) {
    if (!disabled.is_boolean()) return refuse("disablePush", "the argument must be a boolean");
    const Json before = subscriptionState();
    state()["pushDisabled"] = disabled;
    save();
    sendOut("disablePush", {{"disabled", disabled}});
    notifySubscription(before);
}

// Delivers nothing on this device: it emits the request as an event and answers with a new id.
// With two entries in include_player_ids the answer has recipients 2. An armed failure is used
// before the recipients are checked.
void LocalPushClient::postNotification(const Json& notification, Success success, Failure failure) {
    if (!notification.is_object()) return refuse("postNotification", "the notification must be a dictionary", failure);
    if (auto error = takeFailure("postNotification")) return later([failure, e = *error] { failure(e); });
    const Json ids = orNull(notification, "include_player_ids");
    if (!ids.is_array() || ids.empty()) {
        PushError error{{{"returned", {{"errors", {"include_player_ids is required"}}}}}, "no recipients"};
        return later([failure, error] { failure(error); });
    }
    const std::string id = newId();
    sendOut("postNotification", {{"notification", notification}, {"id", id}});
    Json result = {{"id", id}, {"recipients", ids.size()}};
    later([success, result] { success(result); });
}

// Tells whether consent is still outstanding, not whether the setting is on: with consent required
// and given it is false.
bool LocalPushClient::requiresUserPrivacyConsent() {
    Json& s = state();
    return s["requiresPrivacyConsent"].get<bool>() && !s["consentGiven"].get<bool>();
}

void LocalPushClient::setRequiresUserPrivacyConsent(const Json& required) {
    if (!required.is_boolean()) return refuse("setRequiresUserPrivacyConsent", "the argument must be a boolean");
    state()["requiresPrivacyConsent"] = required;
    save();
}

// Calls ignored while consent was missing are not repeated, so the app has to make them again,
// init included. Passing false later blocks them anew if consent is required.
void LocalPushClient::consentGranted(const Json& granted) {
    if (!granted.is_boolean()) return refuse("provideUserConsent", "the argument must be a boolean");
    state()["consentGiven"] = granted;
    save();
}

// Without consent the call ends silently, before an armed failure is looked at, so that failure
// stays armed for the next attempt.
void LocalPushClient::setEmail(const Json& email, const Json& authHash, Success success, Failure failure) {
    if (!email.is_string() || email.get<std::string>().find('@') == std::string::npos)
        return refuse("setEmail", "the e-mail address must be a text with an @", failure);
    if (!authHash.is_null() && !authHash.is_string()) return refuse("setEmail", "the hash must be a text", failure);
    if (blockedByConsent("setEmail")) return;
    if (auto error = takeFailure("setEmail")) return later([failure, e = *error] { failure(e); });
    const Json before = emailState();
    Json& e = state()["email"];
    // The id belongs to the address: a different address gets a new one, while setting the same
    // address again keeps the id and so gives observers nothing to report.
    if (orNull(e, "address") != email || orNull(e, "userId").is_null()) e["userId"] = newId();
    e["address"] = email;
    save();
    // The hash proves the address to the service; it is not shown to observers.
    sendOut("setEmail", {{"email", email}, {"authenticated", authHash.is_string()}});
    // Observers hear before the caller's success. The old state is the one captured at the call;
    // the new one is read when the task runs.
    later([this, before, success] {
        notifyEmail(before);
        success(nullptr);
    });
}

// An armed failure is taken before checking that an address is set, so it can be delivered even
// when there is nothing to log out.
void LocalPushClient::logoutEmail(Success success, Failure failure) {
    if (auto error = takeFailure("logoutEmail")) return later([failure, e = *error] { failure(e); });
    if (!orNull(state()["email"], "address").is_string())
        return refuse("logoutEmail", "no e-mail address is set", failure);
    const Json before = emailState();
    // Clears the id with the address, so setting the same address afterwards produces a new id.
    state()["email"] = Json::object();
    save();
    sendOut("logoutEmail");
    later([this, before, success] {
        notifyEmail(before);
        success(nullptr);
    });
}

// Follows setEmail() step by step, but the number is only checked for being non-empty, and success
// receives a result naming the number.
void LocalPushClient::setSMSNumber(const Json& number, const Json& authHash, Success success, Failure failure) {
    if (!number.is_string() || number.get<std::string>().empty())
        return refuse("setSMSNumber", "the number must be a non-empty text", failure);
    if (!authHash.is_null() && !authHash.is_string()) return refuse("setSMSNumber", "the hash must be a text", failure);
    if (blockedByConsent("setSMSNumber")) return;
    if (auto error = takeFailure("setSMSNumber")) return later([failure, e = *error] { failure(e); });
    const Json before = smsState();
    Json& e = state()["sms"];
    if (orNull(e, "number") != number || orNull(e, "userId").is_null()) e["userId"] = newId();
    e["number"] = number;
    save();
    sendOut("setSMSNumber", {{"number", number}, {"authenticated", authHash.is_string()}});
    Json result = {{"success", true}, {"sms_number", number}};
    later([this, before, success, result] {
        notifySMS(before);
        success(result);
    });
}

void LocalPushClient::logoutSMSNumber(Success success, Failure failure) {
    if (auto error = takeFailure("logoutSMSNumber")) return later([failure, e = *error] { failure(e); });
    // Copied before the state is cleared, since the answer still has to name the number that was
    // removed.
    const Json number = orNull(state()["sms"], "number");
    if (!number.is_string()) return refuse("logoutSMSNumber", "no SMS number is set", failure);
    const Json before = smsState();
    state()["sms"] = Json::object();
    save();
    sendOut("logoutSMSNumber");
    Json result = {{"success", true}, {"sms_number", number}};
    later([this, before, success, result] {
        notifySMS(before);
        success(result);
    });
}

// An empty text is valid input and means removal, which is how removeExternalUserId() is built.
void LocalPushClient::setExternalUserId(const Json& id, const Json& authHash, Success success, Failure failure) {
    if (!id.is_string()) return refuse("setExternalUserId", "the external user id must be a text", failure);
    if (!authHash.is_null() && !authHash.is_string())
        return refuse("setExternalUserId", "the hash must be a text", failure);
    if (blockedByConsent("setExternalUserId")) return;
    if (auto error = takeFailure("setExternalUserId")) return later([failure, e = *error] { failure(e); });
    Json& s = state();
    // Removal is stored as null, the same as never having had an id, while the event carries the
    // empty text.
    s["externalUserId"] = id.get<std::string>().empty() ? Json() : id;
    save();
    sendOut("setExternalUserId", {{"externalUserId", id}, {"authenticated", authHash.is_string()}});
    // One answer per channel the device is subscribed on.
    Json result = {{"push", {{"success", true}}}};
    // With an e-mail address set and no SMS number the answer holds "push" and "email", each with
    // success true, and no "sms" key.
    if (orNull(s["email"], "address").is_string()) result["email"] = {{"success", true}};
    if (orNull(s["sms"], "number").is_string()) result["sms"] = {{"success", true}};
    later([success, result] { success(result); });
}

// Runs entirely under the name "setExternalUserId": consent, log lines, event and armed failures
// use that name, so a failure armed as "removeExternalUserId" has no effect.
void LocalPushClient::removeExternalUserId(Success success, Failure failure) {
    setExternalUserId("", nullptr, std::move(success), std::move(failure));
}

void LocalPushClient::setLaunchURLsInApp(const Json& inApp) {
    if (!inApp.is_boolean()) return refuse("setLaunchURLsInApp", "the argument must be a boolean");
    state()["launchURLsInApp"] = inApp;
    save();
}

void LocalPushClient::setProvidesNotificationSettingsView(const Json& provides) {
    if (!provides.is_boolean()) return refuse("setProvidesNotificationSettingsView", "the argument must be a boolean");
    state()["providesNotificationSettingsView"] = provides;
    save();
}

// Replaces triggers of the same name and keeps the rest. Values stay in their own JSON kind,
// unlike tags, which become texts.
void LocalPushClient::addTriggers(const Json& triggers) {
    if (!triggers.is_object()) return refuse("addTriggers", "the triggers must be a dictionary");
    for (auto& [key, value] : triggers.items()) state()["triggers"][key] = value;
    save();
}

void LocalPushClient::removeTriggersForKeys(const Json& keys) {
    if (!keys.is_array()) return refuse("removeTriggersForKeys", "the keys must be a list");
    // Entries that are not texts are passed over without a log line, and absent keys are no error.
    for (const auto& key : keys)
        if (key.is_string()) state()["triggers"].erase(key.get<std::string>());
    save();
}

// Null can mean a bad key, an unknown trigger or a trigger stored as null; the caller cannot tell
// these apart.
Json LocalPushClient::getTriggerValueForKey(const Json& key) {
    if (!key.is_string()) {
        refuse("getTriggerValueForKey", "the key must be a text");
        return nullptr;
    }
    return orNull(state()["triggers"], key.get<std::string>().c_str());
}

// The flag is applied in inAppMessage(), where it holds back displays but not clicks or
// dismissals.
void LocalPushClient::pauseInAppMessages(const Json& paused) {
    if (!paused.is_boolean()) return refuse("pauseInAppMessages", "the argument must be a boolean");
    state()["inAppPaused"] = paused;
    save();
}

// Shared by the three outcome calls; call is the name used for log, event and armed failure, so
// each can be made to fail separately. There is no failure callback, so an armed error ends up in
// the log only.
void LocalPushClient::sendOutcomeNamed(const char* call, const Json& name, const Json& value, const Success& success) {
    if (!name.is_string() || name.get<std::string>().empty()) return refuse(call, "the outcome name must be a non-empty text");
    if (!value.is_null() && !value.is_number()) return refuse(call, "the outcome value must be a number");
    if (blockedByConsent(call)) return;
    if (auto error = takeFailure(call)) {
        platform::log(std::string("PushClient: ") + call + " failed: " + error->description);
        return;
    }
    // Milliseconds are cut to whole seconds: 1999 becomes 1. An outcome without a value gets
    // weight 0.
    Json event = {{"session", "unattributed"}, {"id", name}, {"timestamp", static_cast<long long>(wallMillis() / 1000)},
                  {"weight", value.is_null() ? Json(0) : value}, {"notificationIds", Json::array()}};
    sendOut(call, {{"outcome", event}});
    later([success, event] { success(event); });
}

void LocalPushClient::sendOutcome(const Json& name, Success success) {
    sendOutcomeNamed("sendOutcome", name, nullptr, success);
}
void LocalPushClient::sendUniqueOutcome(const Json& name, Success success) {
    sendOutcomeNamed("sendUniqueOutcome", name, nullptr, success);
}
void LocalPushClient::sendOutcomeWithValue(const Json& name, const Json& value, Success success) {
    // The shared helper reads null as "no value given" and would send weight 0, so null has to be
    // refused here first.
    if (value.is_null()) return refuse("sendOutcomeWithValue", "the outcome value must be a number");
    sendOutcomeNamed("sendOutcomeWithValue", name, value, success);
}

// The outcome is reported whatever the answer was; the client itself stores nothing about it.
void LocalPushClient::promptLocation() {
    const AuthorizationStatus status = Authorization::request("location");
    sendOut("promptLocation", {{"status", Authorization::nameOfStatus(status)}});
}

void LocalPushClient::setLocationShared(const Json& shared) {
    if (!shared.is_boolean()) return refuse("setLocationShared", "the argument must be a boolean");
    state()["locationShared"] = shared;
    save();
}

bool LocalPushClient::isLocationShared() { return state()["locationShared"].get<bool>(); }

void LocalPushClient::enterLiveActivity(const Json& activityId, const Json& token, Success success, Failure failure) {
    if (!activityId.is_string() || !token.is_string())
        return refuse("enterLiveActivity", "the activity id and the token must be texts", failure);
    if (auto error = takeFailure("enterLiveActivity")) return later([failure, e = *error] { failure(e); });
    // The event names the activity only; the token is checked for its kind but not passed on.
    sendOut("enterLiveActivity", {{"activityId", activityId}});
    later([success] { success({{"success", true}}); });
}

void LocalPushClient::exitLiveActivity(const Json& activityId, Success success, Failure failure) {
    if (!activityId.is_string()) return refuse("exitLiveActivity", "the activity id must be a text", failure);
    if (auto error = takeFailure("exitLiveActivity")) return later([failure, e = *error] { failure(e); });
    sendOut("exitLiveActivity", {{"activityId", activityId}});
    later([success] { success({{"success", true}}); });
}

// --- server and user side ---

std::optional<PushNotification> LocalPushClient::notificationById(const std::string& id) const {
    // The result is a copy, so it stays usable when a later notification with the same id replaces
    // the stored one.
    auto it = notifications_.find(id);
    if (it == notifications_.end()) return std::nullopt;
    return it->second;
}

// Puts the notification on the device's screen and ties a tap to open(). The tap passes only the
// id, so the notification must already be in notifications_, as receive() arranges.
void LocalPushClient::display(const PushNotification& notification) {
    if (!Device::hasCurrent()) return;
    Json form = Json::parse(notification.jsonText, nullptr, false);
    // Raw text may be anything, even broken JSON. A minimal form with just the id is shown then,
    // and a tap still finds the original text.
    if (!form.is_object()) form = {{"notificationId", notification.notificationId}};
    std::weak_ptr<LocalPushClient> weak = weak_from_this();
    const std::string id = notification.notificationId;
    Device::current().showUserNotification(form, [weak, id] {
        if (auto self = weak.lock()) self->open(id, nullptr, nullptr);
    });
}

// Raw text takes precedence over the dictionary and is kept exactly as given, even if it does not
// parse. nullopt means accepted; a text says why not.
LocalPushClient::Outcome LocalPushClient::receive(const Json& notification, const std::optional<std::string>& rawText,
                                                  bool foreground) {
    PushNotification received;
    if (rawText) {
        received.jsonText = *rawText;
        Json parsed = Json::parse(*rawText, nullptr, false);
        // value() throws on anything but an object, so the kind is tested first. An id made up
        // here is not written into the raw text.
        received.notificationId = parsed.is_object() && parsed.value("notificationId", Json()).is_string()
                                      ? parsed["notificationId"].get<std::string>()
                                      : newId();
    } else {
        if (!notification.is_object()) return std::string("the notification must be a dictionary");
        Json form = notification;
        // Here a missing id is put into the form before it is dumped, so the text and the stored
        // id match.
        if (!form.value("notificationId", Json()).is_string()) form["notificationId"] = newId();
        received.notificationId = form["notificationId"].get<std::string>();
        received.jsonText = form.dump();
    }
    // Checked before storing, so a notification turned away here cannot be opened by id
    // afterwards.
    if (state()["pushDisabled"].get<bool>()) return std::string("push is disabled on this device");
    notifications_[received.notificationId] = received;
    if (foreground && foregroundHandler_) {
        std::weak_ptr<LocalPushClient> weak = weak_from_this();
        // The handler may keep the completion and run it later, or not at all, in which case
        // nothing is shown; nullopt suppresses the display as well.
        foregroundHandler_(received, [weak](const std::optional<PushNotification>& shown) {
            auto self = weak.lock();
            if (self && shown) self->display(*shown);
        });
    } else {
        display(received);
    }
    return std::nullopt;
}

// A dictionary takes precedence and need not have been received before; an id must belong to a
// notification in notifications_.
LocalPushClient::Outcome LocalPushClient::open(const std::optional<std::string>& notificationId, const Json& notification,
                                               const Json& actionId) {
    std::string text;
    if (notification.is_object()) {
        text = notification.dump();
    } else if (notificationId) {
        auto found = notificationById(*notificationId);
        if (!found) return "no notification with id " + *notificationId;
        text = found->jsonText;
    } else {
        return std::string("give a notification or the id of one received");
    }
    // The opened result's JSON form carries the notification's form as it is (even when it does
    // not parse): "notification" then holds the text, and the page is not told.
    Json parsed = Json::parse(text, nullptr, false);
    PushOpenedResult result;
    if (parsed.is_discarded()) {
        result.jsonText = text;
    } else {
        // Type 1 means an action button was chosen and its id is added; type 0 is a plain opening
        // without an actionID.
        Json action = {{"type", actionId.is_string() ? 1 : 0}};
        if (actionId.is_string()) action["actionID"] = actionId;
        result.jsonText = Json({{"notification", parsed}, {"action", action}}).dump();
    }
    // With no handler yet, the result waits for setNotificationOpenedHandler(). There is one slot,
    // so a second opening before that replaces the first.
    if (openedHandler_)
        openedHandler_(result);
    else
        pendingOpened_ = result;
    return std::nullopt;
}

// Changes the client's state only, not Authorization's record. After setting "notDetermined" a
// prompt can therefore still be answered from that record without asking.
LocalPushClient::Outcome LocalPushClient::changePermission(const std::string& status) {
    if (status != "granted" && status != "denied" && status != "provisional" && status != "notDetermined")
        return "unknown permission status " + status;
    setPermission(status);
    return std::nullopt;
}

// Fields use the names seen in the state snapshots and are mapped to the stored ones, such as
// emailAddress to "address". Fields left out keep their value. Observers are told at once, and no
// device event is sent, since the change comes from outside the app.
LocalPushClient::Outcome LocalPushClient::changeSubscription(const std::string& kind, const Json& fields) {
    if (!fields.is_object()) return std::string("the subscription fields must be a dictionary");
    Json& s = state();
    if (kind == "push") {
        const Json before = subscriptionState();
        // Null is taken over too: a null pushToken ends the subscription while permission stays.
        for (const char* key : {"userId", "pushToken"})
            if (fields.contains(key)) s[key] = fields[key];
        // Anything but true is stored as false, so the value stays a boolean, as the get<bool>()
        // calls need.
        if (fields.contains("isPushDisabled")) s["pushDisabled"] = fields["isPushDisabled"].is_boolean() && fields["isPushDisabled"].get<bool>();
        save();
        notifySubscription(before);
    } else if (kind == "email") {
        const Json before = emailState();
        if (fields.contains("emailUserId")) s["email"]["userId"] = fields["emailUserId"];
        if (fields.contains("emailAddress")) s["email"]["address"] = fields["emailAddress"];
        save();
        notifyEmail(before);
    } else if (kind == "sms") {
        const Json before = smsState();
        if (fields.contains("smsUserId")) s["sms"]["userId"] = fields["smsUserId"];
        if (fields.contains("smsNumber")) s["sms"]["number"] = fields["smsNumber"];
        save();
        notifySMS(before);
    } else {
        return "unknown subscription kind " + kind;
    }
    return std::nullopt;
}

// Feeds a message event to the app's handlers. A click goes to the click handler and returns
// early; the other events go to the lifecycle handler.
LocalPushClient::Outcome LocalPushClient::inAppMessage(const std::string& event, const Json& message, const Json& action) {
    Json form = message.is_object() ? message : Json::object();
    if (!form.value("messageId", Json()).is_string()) form["messageId"] = newId();
    InAppMessage m{form.dump()};
    if (event == "click") {
        if (!action.is_object()) return std::string("a click needs an action dictionary");
        InAppMessageAction a;
        if (action.value("clickName", Json()).is_string()) a.clickName = action["clickName"].get<std::string>();
        if (action.value("clickUrl", Json()).is_string()) a.clickUrl = action["clickUrl"].get<std::string>();
        auto flag = [&action](const char* key) {
            // A flag that is missing or not a boolean counts as false instead of failing the
            // click.
            auto it = action.find(key);
            return it != action.end() && it->is_boolean() && it->get<bool>();
        };
        a.firstClick = flag("firstClick");
        a.closesMessage = flag("closesMessage");
        a.jsonText = action.dump();
        if (clickHandler_) clickHandler_(a);
        return std::nullopt;
    }
    // Dismissals still pass while paused, so a message shown before the pause can finish its
    // course.
    if (state()["inAppPaused"].get<bool>() && (event == "willDisplay" || event == "didDisplay"))
        return std::string("in-app messages are paused");
    // Locked once, which keeps the handler alive through its call. Without one, known events still
    // succeed and unknown ones are still reported.
    auto handler = lifecycleHandler_.lock();
    if (event == "willDisplay") {
        if (handler) handler->onWillDisplayInAppMessage(m);
    } else if (event == "didDisplay") {
        if (handler) handler->onDidDisplayInAppMessage(m);
    } else if (event == "willDismiss") {
        if (handler) handler->onWillDismissInAppMessage(m);
    } else if (event == "didDismiss") {
        if (handler) handler->onDidDismissInAppMessage(m);
    } else {
        return "unknown in-app message event " + event;
    }
    return std::nullopt;
}

// --- the shared client ---

namespace {
// A static inside the function is created at first use, so it does not depend on the order in
// which other globals are initialised.
std::shared_ptr<PushClient>& sharedSlot() {
    static std::shared_ptr<PushClient> client;
    return client;
}
}  // namespace

PushClient& PushClient::shared() {
    auto& slot = sharedSlot();
    // Must be made as a shared_ptr, because later() and the weak captures rely on
    // weak_from_this().
    if (!slot) slot = std::make_shared<LocalPushClient>();
    return *slot;
}

// Setting null makes the next shared() create a fresh local client. References obtained from
// shared() earlier do not keep the old client alive, so they must not be used after a swap unless
// someone else owns it.
void PushClient::setShared(std::shared_ptr<PushClient> client) { sharedSlot() = std::move(client); }

}  // namespace platform
