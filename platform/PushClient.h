// The push notification client the push bridge talks to: registration and permission, notifications
// shown and opened, tags, e-mail and SMS subscriptions, external user id, in-app messages, outcomes
// and live activities. Its objects cross to the page in their JSON text forms (docs/push-client.md).
// Arguments the page gave come as JSON values, as they came: the client checks their types itself.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {

// A failure of a client call: its details (a dictionary, or null) and a description for logs.
struct PushError {
    Json details;
    std::string description;
};

// A notification as the client has it.
struct PushNotification {
    std::string notificationId;
    std::string jsonText;  // the client's JSON form of the notification
};

// A notification the user opened, with the action taken.
struct PushOpenedResult {
    std::string jsonText;
};

// An in-app message and a click on one of its actions.
struct InAppMessage {
    std::string jsonText;
};
struct InAppMessageAction {
    std::optional<std::string> clickName;
    std::optional<std::string> clickUrl;
    bool firstClick = false;
    bool closesMessage = false;
    std::string jsonText;  // the action's own JSON form
};

// Observers of the client's states. State changes come as {"from": state, "to": state}.
class PushStateObserver {
public:
    virtual ~PushStateObserver() = default;
    virtual void onOSPermissionChanged(const Json& stateChanges) { (void)stateChanges; }
    virtual void onOSSubscriptionChanged(const Json& stateChanges) { (void)stateChanges; }
    virtual void onOSEmailSubscriptionChanged(const Json& from, const Json& to) { (void)from, (void)to; }
    virtual void onOSSMSSubscriptionChanged(const Json& from, const Json& to) { (void)from, (void)to; }
};

class InAppMessageLifecycleHandler {
public:
    virtual ~InAppMessageLifecycleHandler() = default;
    virtual void onWillDisplayInAppMessage(const InAppMessage& message) = 0;
    virtual void onDidDisplayInAppMessage(const InAppMessage& message) = 0;
    virtual void onWillDismissInAppMessage(const InAppMessage& message) = 0;
    virtual void onDidDismissInAppMessage(const InAppMessage& message) = 0;
};

class PushClient {
public:
    virtual ~PushClient() = default;

    // The device's client (the device-local one unless another was set).
    static PushClient& shared();
    static void setShared(std::shared_ptr<PushClient> client);

    using Success = std::function<void(const Json& result)>;  // result: a dictionary or null
    using Failure = std::function<void(const PushError& error)>;
    // Called with the notification to show, or nothing to keep it from showing.
    using Completion = std::function<void(const std::optional<PushNotification>& notification)>;

    virtual void setWrapperType(const std::string& kind) = 0;
    virtual void setAppId(const std::optional<std::string>& appId) = 0;
    virtual void initWithLaunchOptions(const Json& launchOptions) = 0;  // null: none

    virtual void setNotificationOpenedHandler(std::function<void(const PushOpenedResult&)> handler) = 0;
    virtual void setNotificationWillShowInForegroundHandler(
        std::function<void(const PushNotification&, Completion)> handler) = 0;
    virtual void setInAppMessageClickHandler(std::function<void(const InAppMessageAction&)> handler) = 0;
    virtual void setInAppMessageLifecycleHandler(std::weak_ptr<InAppMessageLifecycleHandler> handler) = 0;
    virtual void addPermissionObserver(std::weak_ptr<PushStateObserver> observer) = 0;
    virtual void addSubscriptionObserver(std::weak_ptr<PushStateObserver> observer) = 0;
    virtual void addEmailSubscriptionObserver(std::weak_ptr<PushStateObserver> observer) = 0;
    virtual void addSMSSubscriptionObserver(std::weak_ptr<PushStateObserver> observer) = 0;

    virtual Json deviceState() = 0;
    virtual void setLanguage(const Json& language, Success success, Failure failure) = 0;
    virtual void setLogLevel(const Json& console, const Json& visual) = 0;
    // Writes a line to the console when the console level is at least `level`.
    virtual void log(int level, const std::string& message) = 0;

    virtual void getTags(Success success) = 0;
    virtual void sendTags(const Json& tags) = 0;
    virtual void deleteTags(const Json& keys) = 0;

    virtual void promptForPushNotifications(const Json& fallbackToSettings, std::function<void(bool accepted)> answer) = 0;
    virtual void registerForProvisionalAuthorization(std::function<void(bool accepted)> answer) = 0;
    virtual void disablePush(const Json& disabled) = 0;
    virtual void postNotification(const Json& notification, Success success, Failure failure) = 0;

    virtual bool requiresUserPrivacyConsent() = 0;
    virtual void setRequiresUserPrivacyConsent(const Json& required) = 0;
    virtual void consentGranted(const Json& granted) = 0;

    virtual void setEmail(const Json& email, const Json& authHash, Success success, Failure failure) = 0;  // hash null: none
    virtual void logoutEmail(Success success, Failure failure) = 0;
    virtual void setSMSNumber(const Json& number, const Json& authHash, Success success, Failure failure) = 0;
    virtual void logoutSMSNumber(Success success, Failure failure) = 0;
    virtual void setExternalUserId(const Json& id, const Json& authHash, Success success, Failure failure) = 0;
    virtual void removeExternalUserId(Success success, Failure failure) = 0;

    virtual void setLaunchURLsInApp(const Json& inApp) = 0;
    virtual void setProvidesNotificationSettingsView(const Json& provides) = 0;

    virtual void addTriggers(const Json& triggers) = 0;
    virtual void removeTriggersForKeys(const Json& keys) = 0;
    virtual Json getTriggerValueForKey(const Json& key) = 0;  // null when none
    virtual void pauseInAppMessages(const Json& paused) = 0;

    virtual void sendOutcome(const Json& name, Success success) = 0;
    virtual void sendUniqueOutcome(const Json& name, Success success) = 0;
    virtual void sendOutcomeWithValue(const Json& name, const Json& value, Success success) = 0;

    virtual void promptLocation() = 0;
    virtual void setLocationShared(const Json& shared) = 0;
    virtual bool isLocationShared() = 0;

    virtual void enterLiveActivity(const Json& activityId, const Json& token, Success success, Failure failure) = 0;
    virtual void exitLiveActivity(const Json& activityId, Success success, Failure failure) = 0;
};

}  // namespace platform
