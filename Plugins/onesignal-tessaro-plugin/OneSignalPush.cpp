/*
 * Connects page actions to the shared PushClient and carries the client's answers and events back
 * to the page. An action handler hands its arguments to the client mostly unchecked; the answer
 * comes back through successCallback, successCallbackBoolean or failureCallback into send, which
 * looks up the command delegate. That delegate is stored by init, so results produced earlier are
 * dropped, except an opened notification, which is held until init. Callback ids live either in
 * module-level slots, where a later call takes over, or in a lambda that answers its own call.
 * Foreground notifications wait in caches until the page completes them.
 */
#include "OneSignalPush.h"

#include <array>

#include "OneSignalTessaroPush.h"
#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(OneSignalPush)

using platform::PushClient;

namespace {

// Module-level state: one variable each, a later action of the same kind overwrites it.
enum CallbackSlot {
    kNotificationOpened,
    kNotificationWillShowInForeground,
    kPermissionObserver,
    kSubscriptionObserver,
    kEmailSubscription,
    kSMSSubscription,
    kSetLanguage,
    kGetTags,
    kPromptForPushNotificationsWithUserResponse,
    kRegisterForProvisionalAuthorization,
    kPostNotification,
    kSetEmail,
    kSetUnauthenticatedEmail,
    kLogoutEmail,
    kSetSMSNumber,
    kSetUnauthenticatedSMSNumber,
    kLogoutSMSNumber,
    kSetExternalId,
    kInAppMessageWillDisplay,
    kInAppMessageDidDisplay,
    kInAppMessageWillDismiss,
    kInAppMessageDidDismiss,
    kEnterLiveActivity,
    kExitLiveActivity,
    // Sizes the callbackIds array, so it has to stay last; a new slot goes above it.
    kSlotCount
};

// State shared by the whole module rather than owned by one plug-in object, so client handlers
// that capture no plug-in can still reach the page. The mutex guards the other three fields. The
// delegate is held weakly: this state does not keep it alive, and an expired one counts like one
// that was never set.
struct Module {
    std::mutex mutex;
    std::weak_ptr<TSRCommandDelegate> pluginCommandDelegate;
    std::array<std::optional<std::string>, kSlotCount> callbackIds;
    // The last opened notification that has not been delivered yet. A newer one overwrites it, so
    // at most one waits for init.
    std::optional<platform::PushOpenedResult> actionNotification;
};

Module& module() {
    // Built on first use, which the language makes thread-safe, and kept until the program ends.
    static Module m;
    return m;
}

// Returns a copy, so the caller holds no reference into the array once the lock is released. The
// mutex is not recursive: do not call this, or send, while holding it.
std::optional<std::string> callbackId(CallbackSlot slot) {
    std::lock_guard lock(module().mutex);
    return module().callbackIds[slot];
}

// Stores the id; answers whether one of that kind was stored before.
bool storeCallbackId(CallbackSlot slot, const TSRInvokedUrlCommand& command) {
    std::lock_guard lock(module().mutex);
    // Read before the slot is overwritten. The observer actions use the answer to register with
    // the client only once.
    const bool had = module().callbackIds[slot].has_value();
    // A command without a callback id still fills the slot, so the next call sees it as taken.
    module().callbackIds[slot] = command.callbackId().value_or("");
    return had;
}

void send(TSRPluginResult result, const std::optional<std::string>& id) {
    std::shared_ptr<TSRCommandDelegate> delegate;
    {
        // The lock covers only the lookup of the delegate. The result is sent after it is
        // released, so a delegate that leads back into this module does not block on the same
        // mutex.
        std::lock_guard lock(module().mutex);
        delegate = module().pluginCommandDelegate.lock();
    }
    if (!delegate || !id) return;  // before init nothing reaches the page
    // Keep-callback is set on each result sent from here, one-off answers included, because an
    // observer's or handler's id is answered again with each new event.
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(std::move(result), *id);
}

// Answers of a call with a success and a failure path, on a module-level callback id read when the
// answer comes (a later call of the same action takes the answers over).
PushClient::Success successTo(CallbackSlot slot) {
    // Only the slot number is captured, neither the id nor the plug-in. If getTags is called with
    // id A and then with id B before the first answer, both answers go to B.
    return [slot](const Json& result) { OneSignalPush::successCallback(callbackId(slot).value_or(""), result); };
}
PushClient::Failure failureTo(CallbackSlot slot) {
    return [slot](const platform::PushError& error) {
        OneSignalPush::failureCallback(callbackId(slot).value_or(""), error.details);
    };
}

// The argument as it came (null when missing), for the client to check.
Json arg(const TSRInvokedUrlCommand& command, size_t index) { return command.argumentAtIndex(index); }

// Parses without exceptions: bad text gives a discarded value, which callers must test with
// is_discarded or is_object before use.
Json parseForm(const std::string& text) { return Json::parse(text, nullptr, false); }

void sendLifecycle(CallbackSlot slot, const platform::InAppMessage& message) {
    auto id = callbackId(slot);
    // Without a stored id the event is skipped before its text is parsed. With one, the event is
    // sent even if the text is unreadable, then with a null form, so the page still learns that it
    // happened.
    if (!id) return;
    Json form = parseForm(message.jsonText);
    OneSignalPush::successCallback(*id, form.is_discarded() ? Json() : form);
}

}  // namespace

// Binds the action names the page uses to their handlers. Most handlers are methods; a few are
// small lambdas that need no plug-in object.
OneSignalPush::OneSignalPush() {
    registerAction("init", &OneSignalPush::init);
    registerAction("setNotificationOpenedHandler", &OneSignalPush::setNotificationOpenedHandler);
    registerAction("setNotificationWillShowInForegroundHandler", &OneSignalPush::setNotificationWillShowInForegroundHandler);
    registerAction("completeNotification", &OneSignalPush::completeNotification);
    registerAction("getDeviceState", &OneSignalPush::getDeviceState);
    registerAction("setLanguage", &OneSignalPush::setLanguage);
    registerAction("addPermissionObserver", &OneSignalPush::addPermissionObserver);
    registerAction("addSubscriptionObserver", &OneSignalPush::addSubscriptionObserver);
    registerAction("addEmailSubscriptionObserver", &OneSignalPush::addEmailSubscriptionObserver);
    registerAction("addSMSSubscriptionObserver", &OneSignalPush::addSMSSubscriptionObserver);
    registerAction("setLogLevel", &OneSignalPush::setLogLevel);
    registerAction("getTags", &OneSignalPush::getTags);
    registerAction("sendTags", &OneSignalPush::sendTags);
    registerAction("deleteTags", &OneSignalPush::deleteTags);
    registerAction("promptForPushNotificationsWithUserResponse", &OneSignalPush::promptForPushNotificationsWithUserResponse);
    registerAction("registerForProvisionalAuthorization", &OneSignalPush::registerForProvisionalAuthorization);
    registerAction("disablePush", &OneSignalPush::disablePush);
    registerAction("postNotification", &OneSignalPush::postNotification);
    // These names are accepted but do nothing, and the page gets no result for them.
    for (const char* ignored : {"clearOneSignalNotifications", "unsubscribeWhenNotificationsAreDisabled",
                                "removeNotification", "removeGroupedNotifications"})
        registerAction(ignored, [](const TSRInvokedUrlCommand&) {});
    registerAction("userProvidedPrivacyConsent", &OneSignalPush::userProvidedPrivacyConsent);
    registerAction("requiresUserPrivacyConsent", &OneSignalPush::requiresUserPrivacyConsent);
    registerAction("setRequiresUserPrivacyConsent", &OneSignalPush::setRequiresUserPrivacyConsent);
    registerAction("provideUserConsent", &OneSignalPush::provideUserConsent);
    registerAction("setEmail", &OneSignalPush::setEmail);
    registerAction("setUnauthenticatedEmail", &OneSignalPush::setUnauthenticatedEmail);
    registerAction("logoutEmail", &OneSignalPush::logoutEmail);
    registerAction("setSMSNumber", &OneSignalPush::setSMSNumber);
    registerAction("setUnauthenticatedSMSNumber", &OneSignalPush::setUnauthenticatedSMSNumber);
    registerAction("logoutSMSNumber", &OneSignalPush::logoutSMSNumber);
    registerAction("setExternalUserId", &OneSignalPush::setExternalUserId);
    registerAction("removeExternalUserId", &OneSignalPush::removeExternalUserId);
    registerAction("setLaunchURLsInApp", &OneSignalPush::setLaunchURLsInApp);
    registerAction("setInAppMessageClickHandler", &OneSignalPush::setInAppMessageClickHandler);
    registerAction("setInAppMessageLifecycleHandler", &OneSignalPush::setInAppMessageLifecycleHandler);
    // This and the next three only store where an event goes. The events themselves arrive once
    // setInAppMessageLifecycleHandler has registered the plug-in with the client, so the page
    // needs both calls, in either order.
    registerAction("setOnWillDisplayInAppMessageHandler",
                   [](const TSRInvokedUrlCommand& c) { storeCallbackId(kInAppMessageWillDisplay, c); });
    registerAction("setOnDidDisplayInAppMessageHandler",
                   [](const TSRInvokedUrlCommand& c) { storeCallbackId(kInAppMessageDidDisplay, c); });
    registerAction("setOnWillDismissInAppMessageHandler",
                   [](const TSRInvokedUrlCommand& c) { storeCallbackId(kInAppMessageWillDismiss, c); });
    registerAction("setOnDidDismissInAppMessageHandler",
                   [](const TSRInvokedUrlCommand& c) { storeCallbackId(kInAppMessageDidDismiss, c); });
    registerAction("addTriggers", &OneSignalPush::addTriggers);
    registerAction("removeTriggersForKeys", &OneSignalPush::removeTriggersForKeys);
    registerAction("getTriggerValueForKey", &OneSignalPush::getTriggerValueForKey);
    registerAction("pauseInAppMessages", &OneSignalPush::pauseInAppMessages);
    registerAction("sendOutcome", &OneSignalPush::sendOutcome);
    registerAction("sendUniqueOutcome", &OneSignalPush::sendUniqueOutcome);
    registerAction("sendOutcomeWithValue", &OneSignalPush::sendOutcomeWithValue);
    registerAction("promptLocation", &OneSignalPush::promptLocation);
    registerAction("setLocationShared", &OneSignalPush::setLocationShared);
    registerAction("isLocationShared", &OneSignalPush::isLocationShared);
    registerAction("enterLiveActivity", &OneSignalPush::enterLiveActivity);
    registerAction("exitLiveActivity", &OneSignalPush::exitLiveActivity);
    registerAction("setProvidesNotificationSettingsView", &OneSignalPush::setProvidesNotificationSettingsView);
}

std::weak_ptr<OneSignalPush> OneSignalPush::weakSelf() {
    // Needs an object already owned by a shared_ptr, since shared_from_this throws otherwise; it
    // cannot be used in the constructor. The client and its handlers get this weak pointer, so
    // they do not keep the plug-in alive.
    return std::static_pointer_cast<OneSignalPush>(shared_from_this());
}

// --- result functions ---

void OneSignalPush::successCallback(const std::string& id, const Json& dictionary) {
    send(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, dictionary), id);
}

void OneSignalPush::successCallbackBoolean(const std::string& id, bool value) {
    send(TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK, value), id);
}

void OneSignalPush::failureCallback(const std::string& id, const Json& dictionary) {
    send(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_ERROR, dictionary), id);
}

// Builds the {"from", "to"} pair sent for a subscription change, with one key renamed in both
// states. With "isSubscribed" and "isEmailSubscribed", a state {"isSubscribed": true} becomes
// {"isEmailSubscribed": true}.
Json OneSignalPush::renameStateChangesKey(const Json& from, const Json& to, const std::string& oldKey,
                                          const std::string& newKey) {
    // The state is taken by value, so the client's own objects stay unchanged. A state that is not
    // an object, such as null, passes through as it is.
    auto rename = [&](Json state) {
        if (!state.is_object()) return state;
        // A state without the old key gets no new key either, rather than a made-up value.
        if (auto it = state.find(oldKey); it != state.end()) {
            // The value is copied out before the erase, which invalidates the iterator.
            Json value = *it;
            state.erase(it);
            state[newKey] = std::move(value);
        }
        return state;
    };
    return {{"from", rename(from)}, {"to", rename(to)}};
}

// Forgets the delegate, the callback ids and the held notification. Handlers already registered
// with the client are not touched; until init runs again, what they send is dropped. The observer
// slots are empty again too, so the next add call registers with the client once more.
void OneSignalPush::resetModuleState() {
    std::lock_guard lock(module().mutex);
    module().pluginCommandDelegate.reset();
    module().callbackIds = {};
    module().actionNotification.reset();
}

// --- opened and foreground notifications ---

void OneSignalPush::processNotificationOpened(const platform::PushOpenedResult& result) {
    // Delivers one opened notification to the page. It is called from the client's handler when a
    // delegate is there, and from init for a notification that came earlier.
    Json parsed = parseForm(result.jsonText);
    if (parsed.is_discarded()) return;  // kept in actionNotification, not delivered
    // Sent before the lock below is taken, because callbackId and send each lock the same mutex.
    // Only after that is the held copy cleared, so that a later init does not deliver it again.
    successCallback(callbackId(kNotificationOpened).value_or(""), parsed);
    std::lock_guard lock(module().mutex);
    module().actionNotification.reset();
}

void OneSignalPush::processNotificationWillShowInForeground(const platform::PushNotification& notification) {
    Json parsed = parseForm(notification.jsonText);
    // Unreadable text is not reported to the page. The completion is already cached by then and
    // stays there.
    if (parsed.is_discarded()) return;
    successCallback(callbackId(kNotificationWillShowInForeground).value_or(""), parsed);
}

// Opens the way to the page and starts the client. The order matters: the caches and the delegate
// are in place before initOneSignalObject, so events raised during the start find them, and the
// held notification is delivered last.
void OneSignalPush::init(const TSRInvokedUrlCommand& command) {
    {
        std::lock_guard lock(cacheMutex_);
        // Creates both caches, or replaces them with empty ones if init runs again. Completions
        // still waiting from an earlier init can then no longer be found by completeNotification.
        receivedNotificationCache_.emplace();
        notificationCompletionCache_.emplace();
    }
    std::optional<platform::PushOpenedResult> pending;
    {
        std::lock_guard lock(module().mutex);
        module().pluginCommandDelegate = commandDelegate();
        // Copied under the lock and processed after it is released, as processNotificationOpened
        // locks the mutex itself.
        pending = module().actionNotification;
    }
    // A null or missing app id is passed on as nullopt without a log line; a number or an object
    // is logged and then treated the same way.
    const Json appId = arg(command, 0);
    if (!appId.is_string() && !appId.is_null()) platform::log("OneSignalPush init: the app id is not a text; none given");
    initOneSignalObject(nullptr, appId.is_string() ? std::optional<std::string>(appId.get<std::string>()) : std::nullopt);
    if (pending) processNotificationOpened(*pending);
}

void OneSignalPush::setNotificationOpenedHandler(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kNotificationOpened, command);
    // The handler captures nothing and works on the module state alone, so it does not depend on
    // this plug-in object.
    PushClient::shared().setNotificationOpenedHandler([](const platform::PushOpenedResult& result) {
        bool ready = false;
        {
            std::lock_guard lock(module().mutex);
            // The result is stored first in either case. If no delegate is there yet, it stays for
            // init to deliver; otherwise it is delivered now and cleared again by
            // processNotificationOpened. The flag carries that decision out of the locked block.
            module().actionNotification = result;
            ready = !module().pluginCommandDelegate.expired();
        }
        if (ready) processNotificationOpened(result);
    });
}

void OneSignalPush::setNotificationWillShowInForegroundHandler(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kNotificationWillShowInForeground, command);
    std::weak_ptr<OneSignalPush> weak = weakSelf();
    PushClient::shared().setNotificationWillShowInForegroundHandler(
        [weak](const platform::PushNotification& notification, PushClient::Completion completion) {
            // The notification and its completion are cached under the notification id before the
            // page is told, so that a completeNotification sent in reply finds them. If the
            // plug-in is gone, nothing is cached, but the page is still told when the delegate is
            // alive.
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->cacheMutex_);
                // Before init the caches do not exist: such a notification cannot be completed later.
                if (self->receivedNotificationCache_) (*self->receivedNotificationCache_)[notification.notificationId] = notification;
                if (self->notificationCompletionCache_)
                    (*self->notificationCompletionCache_)[notification.notificationId] = std::move(completion);
            }
            processNotificationWillShowInForeground(notification);
        });
}

// Ends the wait of a foreground notification. The page names it by id and says whether it is to be
// displayed; the client's completion then gets the notification, or nullopt to leave it out.
void OneSignalPush::completeNotification(const TSRInvokedUrlCommand& command) {
    const Json idArg = arg(command, 0);
    // An id that is not text is looked up by its JSON text, so the number 42 finds the entry "42".
    const std::string id = idArg.is_string() ? idArg.get<std::string>() : idArg.dump();
    const bool display = command.boolAt(1);
    PushClient::Completion completion;
    std::optional<platform::PushNotification> notification;
    {
        std::lock_guard lock(cacheMutex_);
        if (notificationCompletionCache_) {
            if (auto it = notificationCompletionCache_->find(id); it != notificationCompletionCache_->end()) {
                // Both entries are taken out under the lock, so a completion runs at most once per
                // cached entry; a second call with the same id ends in the log line below.
                completion = std::move(it->second);
                notificationCompletionCache_->erase(it);
                if (receivedNotificationCache_) {
                    if (auto r = receivedNotificationCache_->find(id); r != receivedNotificationCache_->end()) {
                        notification = std::move(r->second);
                        receivedNotificationCache_->erase(r);
                    }
                }
            }
        }
    }
    if (!completion) {
        PushClient::shared().log(2, "OneSignalPush completeNotification: no notification completion handler is stored for id " + id);
        return;
    }
    // Called after cacheMutex_ is released, so client code that brings in the next foreground
    // notification at once can take that mutex.
    completion(display ? notification : std::nullopt);
}

// --- device state, language, observers, log levels ---

void OneSignalPush::getDeviceState(const TSRInvokedUrlCommand& command) {
    // Answered on the spot with the command's own id, so no slot is needed.
    successCallback(command.callbackId().value_or(""), PushClient::shared().deviceState());
}

void OneSignalPush::setLanguage(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kSetLanguage, command);
    // The client's result is dropped and a null Json is sent instead; the page learns only that
    // the call succeeded. A failure carries the error's details.
    PushClient::shared().setLanguage(arg(command, 0), [](const Json&) { successCallback(callbackId(kSetLanguage).value_or(""), nullptr); },
                                     failureTo(kSetLanguage));
}

void OneSignalPush::addPermissionObserver(const TSRInvokedUrlCommand& command) {
    // Only the first call registers with the client. A later one just replaces the callback id, so
    // a change is reported once, to the latest caller. The three actions below work the same way,
    // each with its own slot.
    if (!storeCallbackId(kPermissionObserver, command)) PushClient::shared().addPermissionObserver(weakSelf());
}

void OneSignalPush::addSubscriptionObserver(const TSRInvokedUrlCommand& command) {
    if (!storeCallbackId(kSubscriptionObserver, command)) PushClient::shared().addSubscriptionObserver(weakSelf());
}

void OneSignalPush::addEmailSubscriptionObserver(const TSRInvokedUrlCommand& command) {
    if (!storeCallbackId(kEmailSubscription, command)) PushClient::shared().addEmailSubscriptionObserver(weakSelf());
}

void OneSignalPush::addSMSSubscriptionObserver(const TSRInvokedUrlCommand& command) {
    if (!storeCallbackId(kSMSSubscription, command)) PushClient::shared().addSMSSubscriptionObserver(weakSelf());
}

void OneSignalPush::onOSPermissionChanged(const Json& stateChanges) {
    // The client's form of the change goes to the page as it is, unlike the e-mail and SMS
    // changes, whose key is renamed first.
    successCallback(callbackId(kPermissionObserver).value_or(""), stateChanges);
}

void OneSignalPush::onOSSubscriptionChanged(const Json& stateChanges) {
    successCallback(callbackId(kSubscriptionObserver).value_or(""), stateChanges);
}

void OneSignalPush::onOSEmailSubscriptionChanged(const Json& from, const Json& to) {
    // Both the e-mail and the SMS state come with the key "isSubscribed". Renaming it lets the
    // page tell the two kinds apart by the key alone.
    successCallback(callbackId(kEmailSubscription).value_or(""),
                    renameStateChangesKey(from, to, "isSubscribed", "isEmailSubscribed"));
}

void OneSignalPush::onOSSMSSubscriptionChanged(const Json& from, const Json& to) {
    successCallback(callbackId(kSMSSubscription).value_or(""), renameStateChangesKey(from, to, "isSubscribed", "isSMSSubscribed"));
}

void OneSignalPush::setLogLevel(const TSRInvokedUrlCommand& command) {
    PushClient::shared().setLogLevel(arg(command, 0), arg(command, 1));
}

// --- tags and permission ---

void OneSignalPush::getTags(const TSRInvokedUrlCommand& command) {
    // The slot is filled before the client is called, so an answer that comes back during the call
    // already finds the new id. The other slot-based actions keep this order too.
    storeCallbackId(kGetTags, command);
    PushClient::shared().getTags(successTo(kGetTags));
}

void OneSignalPush::sendTags(const TSRInvokedUrlCommand& command) { PushClient::shared().sendTags(arg(command, 0)); }

void OneSignalPush::deleteTags(const TSRInvokedUrlCommand& command) {
    // Passes the whole argument list, as the page gives the tags to delete as separate arguments;
    // sendTags passes just its first argument.
    PushClient::shared().deleteTags(command.arguments());
}

void OneSignalPush::promptForPushNotificationsWithUserResponse(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kPromptForPushNotificationsWithUserResponse, command);
    PushClient::shared().promptForPushNotifications(arg(command, 0), [](bool accepted) {
        // The answer is a bare boolean, while the provisional registration below answers with a
        // dictionary.
        successCallbackBoolean(callbackId(kPromptForPushNotificationsWithUserResponse).value_or(""), accepted);
    });
}

void OneSignalPush::registerForProvisionalAuthorization(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kRegisterForProvisionalAuthorization, command);
    PushClient::shared().registerForProvisionalAuthorization([](bool accepted) {
        // The outcome travels as the text "true" or "false", not as a JSON boolean; page code that
        // tests it for truth would take "false" as true.
        successCallback(callbackId(kRegisterForProvisionalAuthorization).value_or(""),
                        {{"accepted", accepted ? "true" : "false"}});
    });
}

void OneSignalPush::disablePush(const TSRInvokedUrlCommand& command) { PushClient::shared().disablePush(arg(command, 0)); }

void OneSignalPush::postNotification(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kPostNotification, command);
    // On failure the page gets the "returned" member of the error's details if there is one,
    // otherwise a fixed error text. The contains test is needed because operator[] on a const Json
    // must not be given a missing key.
    PushClient::shared().postNotification(arg(command, 0), successTo(kPostNotification), [](const platform::PushError& error) {
        const std::string id = callbackId(kPostNotification).value_or("");
        if (error.details.is_object() && error.details.contains("returned"))
            failureCallback(id, error.details["returned"]);
        else
            failureCallback(id, {{"error", "HTTP no response error"}});
    });
}

// --- privacy consent ---

void OneSignalPush::userProvidedPrivacyConsent(const TSRInvokedUrlCommand& command) {
    successCallbackBoolean(command.callbackId().value_or(""), !PushClient::shared().requiresUserPrivacyConsent());
}

void OneSignalPush::requiresUserPrivacyConsent(const TSRInvokedUrlCommand& command) {
    // The value is wrapped as {"value": true} or {"value": false}; getTriggerValueForKey and
    // isLocationShared answer in the same shape.
    successCallback(command.callbackId().value_or(""), {{"value", PushClient::shared().requiresUserPrivacyConsent()}});
}

void OneSignalPush::setRequiresUserPrivacyConsent(const TSRInvokedUrlCommand& command) {
    // arg gives null for a missing argument. Returning here keeps such a null from reaching the
    // client as a consent setting; provideUserConsent has the same guard.
    if (command.arguments().empty()) return;
    PushClient::shared().setRequiresUserPrivacyConsent(arg(command, 0));
}

void OneSignalPush::provideUserConsent(const TSRInvokedUrlCommand& command) {
    if (command.arguments().empty()) return;
    PushClient::shared().consentGranted(arg(command, 0));
}

// --- e-mail, SMS, external id ---

void OneSignalPush::setEmail(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kSetEmail, command);
    // The second argument goes along as the page gave it, or null when it is missing. Success is
    // answered with a null Json, not with the client's result.
    PushClient::shared().setEmail(arg(command, 0), arg(command, 1),
                                  [](const Json&) { successCallback(callbackId(kSetEmail).value_or(""), nullptr); },
                                  failureTo(kSetEmail));
}

void OneSignalPush::setUnauthenticatedEmail(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kSetUnauthenticatedEmail, command);
    // The same client call as setEmail, with null fixed as the second argument. It has a slot of
    // its own, so its answers do not mix with those of setEmail.
    PushClient::shared().setEmail(
        arg(command, 0), nullptr,
        [](const Json&) { successCallback(callbackId(kSetUnauthenticatedEmail).value_or(""), nullptr); },
        failureTo(kSetUnauthenticatedEmail));
}

void OneSignalPush::logoutEmail(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kLogoutEmail, command);
    PushClient::shared().logoutEmail([](const Json&) { successCallback(callbackId(kLogoutEmail).value_or(""), nullptr); },
                                     failureTo(kLogoutEmail));
}

void OneSignalPush::setSMSNumber(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kSetSMSNumber, command);
    // Unlike the e-mail actions, the SMS ones pass the client's success result on to the page.
    PushClient::shared().setSMSNumber(arg(command, 0), arg(command, 1), successTo(kSetSMSNumber), failureTo(kSetSMSNumber));
}

void OneSignalPush::setUnauthenticatedSMSNumber(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kSetUnauthenticatedSMSNumber, command);
    PushClient::shared().setSMSNumber(arg(command, 0), nullptr, successTo(kSetUnauthenticatedSMSNumber),
                                      failureTo(kSetUnauthenticatedSMSNumber));
}

void OneSignalPush::logoutSMSNumber(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kLogoutSMSNumber, command);
    PushClient::shared().logoutSMSNumber(successTo(kLogoutSMSNumber), failureTo(kLogoutSMSNumber));
}

void OneSignalPush::setExternalUserId(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kSetExternalId, command);
    // The second argument is optional; a null Json stands in for it when the page gives one
    // argument only.
    const Json hash = command.arguments().size() > 1 ? arg(command, 1) : Json();
    PushClient::shared().setExternalUserId(arg(command, 0), hash, successTo(kSetExternalId),
                                           [](const platform::PushError& error) {
                                               // The failure is logged through the client as well
                                               // as reported, which is why this action does not use
                                               // failureTo.
                                               PushClient::shared().log(6, "Set external user id Failure with error: " +
                                                                               error.description);
                                               failureCallback(callbackId(kSetExternalId).value_or(""), error.details);
                                           });
}

void OneSignalPush::removeExternalUserId(const TSRInvokedUrlCommand& command) {
    // The id is captured by the two lambdas instead of stored in a slot, so overlapping removals
    // are each answered on their own id.
    const std::string id = command.callbackId().value_or("");
    PushClient::shared().removeExternalUserId([id](const Json& result) { successCallback(id, result); },
                                              [id](const platform::PushError& error) {
                                                  PushClient::shared().log(6, "Remove external user id Failure with error: " +
                                                                                  error.description);
                                                  failureCallback(id, error.details);
                                              });
}

void OneSignalPush::setLaunchURLsInApp(const TSRInvokedUrlCommand& command) {
    PushClient::shared().setLaunchURLsInApp(arg(command, 0));
}

// --- in-app messages ---

void OneSignalPush::setInAppMessageClickHandler(const TSRInvokedUrlCommand& command) {
    const std::string id = command.callbackId().value_or("");
    // The click handler keeps the id of this call, and each click is sent to it. The dictionary is
    // put together from the action's fields plus two members found only in its JSON text.
    PushClient::shared().setInAppMessageClickHandler([id](const platform::InAppMessageAction& action) {
        Json form = parseForm(action.jsonText);
        auto member = [&](const char* key) {
            // Missing members become null. Unreadable text is not an object, so both members are
            // null then and the click is still reported.
            return form.is_object() && form.contains(key) ? form[key] : Json();
        };
        successCallback(id, {{"clickName", action.clickName ? Json(*action.clickName) : Json()},
                             {"clickUrl", action.clickUrl ? Json(*action.clickUrl) : Json()},
                             {"firstClick", action.firstClick},
                             {"closesMessage", action.closesMessage},
                             {"outcomes", member("outcomes")},
                             {"tags", member("tags")}});
    });
}

void OneSignalPush::setInAppMessageLifecycleHandler(const TSRInvokedUrlCommand&) {
    // Registers the plug-in for the four events below. The command's own callback id is not used;
    // the ids come from the four setOn... actions bound in the constructor.
    PushClient::shared().setInAppMessageLifecycleHandler(weakSelf());
}

// Each event goes to its own slot, and an event whose slot is empty is not sent.
void OneSignalPush::onWillDisplayInAppMessage(const platform::InAppMessage& m) { sendLifecycle(kInAppMessageWillDisplay, m); }
void OneSignalPush::onDidDisplayInAppMessage(const platform::InAppMessage& m) { sendLifecycle(kInAppMessageDidDisplay, m); }
void OneSignalPush::onWillDismissInAppMessage(const platform::InAppMessage& m) { sendLifecycle(kInAppMessageWillDismiss, m); }
void OneSignalPush::onDidDismissInAppMessage(const platform::InAppMessage& m) { sendLifecycle(kInAppMessageDidDismiss, m); }

void OneSignalPush::addTriggers(const TSRInvokedUrlCommand& command) { PushClient::shared().addTriggers(arg(command, 0)); }

void OneSignalPush::removeTriggersForKeys(const TSRInvokedUrlCommand& command) {
    PushClient::shared().removeTriggersForKeys(arg(command, 0));
}

void OneSignalPush::getTriggerValueForKey(const TSRInvokedUrlCommand& command) {
    successCallback(command.callbackId().value_or(""), {{"value", PushClient::shared().getTriggerValueForKey(arg(command, 0))}});
}

void OneSignalPush::pauseInAppMessages(const TSRInvokedUrlCommand& command) {
    PushClient::shared().pauseInAppMessages(arg(command, 0));
}

// --- outcomes, location, live activities ---

void OneSignalPush::sendOutcome(const TSRInvokedUrlCommand& command) {
    const std::string id = command.callbackId().value_or("");
    // The page is answered when the client hands back the event. There is no failure path, so
    // without that call the page gets no result. The two variants below work alike.
    PushClient::shared().sendOutcome(arg(command, 0), [id](const Json& event) { successCallback(id, event); });
}

void OneSignalPush::sendUniqueOutcome(const TSRInvokedUrlCommand& command) {
    const std::string id = command.callbackId().value_or("");
    PushClient::shared().sendUniqueOutcome(arg(command, 0), [id](const Json& event) { successCallback(id, event); });
}

void OneSignalPush::sendOutcomeWithValue(const TSRInvokedUrlCommand& command) {
    const std::string id = command.callbackId().value_or("");
    PushClient::shared().sendOutcomeWithValue(arg(command, 0), arg(command, 1),
                                              [id](const Json& event) { successCallback(id, event); });
}

void OneSignalPush::promptLocation(const TSRInvokedUrlCommand&) { PushClient::shared().promptLocation(); }

void OneSignalPush::setLocationShared(const TSRInvokedUrlCommand& command) {
    PushClient::shared().setLocationShared(arg(command, 0));
}

void OneSignalPush::isLocationShared(const TSRInvokedUrlCommand& command) {
    successCallback(command.callbackId().value_or(""), {{"value", PushClient::shared().isLocationShared()}});
}

void OneSignalPush::enterLiveActivity(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kEnterLiveActivity, command);
    // Results and errors both go to the slot's latest id, so when two activities are entered
    // quickly, both answers reach the second caller. Leaving an activity uses a separate slot.
    PushClient::shared().enterLiveActivity(arg(command, 0), arg(command, 1), successTo(kEnterLiveActivity),
                                           failureTo(kEnterLiveActivity));
}

void OneSignalPush::exitLiveActivity(const TSRInvokedUrlCommand& command) {
    storeCallbackId(kExitLiveActivity, command);
    PushClient::shared().exitLiveActivity(arg(command, 0), successTo(kExitLiveActivity), failureTo(kExitLiveActivity));
}

void OneSignalPush::setProvidesNotificationSettingsView(const TSRInvokedUrlCommand& command) {
    PushClient::shared().setProvidesNotificationSettingsView(arg(command, 0));
}
