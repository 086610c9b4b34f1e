// The device-local push client: keeps its state (permission, subscriptions, tags, e-mail, SMS,
// external id, triggers, consent, location sharing, log levels, in-app pause) in the data container
// across launches and talks to no server. What a push service and the user do to it comes in through
// its server-side calls (the runner's push ops); what it would send out is a "pushClient" event.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PushClient.h"

namespace platform {

class LocalPushClient : public PushClient, public std::enable_shared_from_this<LocalPushClient> {
public:
    LocalPushClient();

    void setWrapperType(const std::string& kind) override;
    void setAppId(const std::optional<std::string>& appId) override;
    void initWithLaunchOptions(const Json& launchOptions) override;

    void setNotificationOpenedHandler(std::function<void(const PushOpenedResult&)> handler) override;
    void setNotificationWillShowInForegroundHandler(std::function<void(const PushNotification&, Completion)> handler) override;
    void setInAppMessageClickHandler(std::function<void(const InAppMessageAction&)> handler) override;
    void setInAppMessageLifecycleHandler(std::weak_ptr<InAppMessageLifecycleHandler> handler) override;
    void addPermissionObserver(std::weak_ptr<PushStateObserver> observer) override;
    void addSubscriptionObserver(std::weak_ptr<PushStateObserver> observer) override;
    void addEmailSubscriptionObserver(std::weak_ptr<PushStateObserver> observer) override;
    void addSMSSubscriptionObserver(std::weak_ptr<PushStateObserver> observer) override;

    Json deviceState() override;
    void setLanguage(const Json& language, Success success, Failure failure) override;
    void setLogLevel(const Json& console, const Json& visual) override;
    void log(int level, const std::string& message) override;

    void getTags(Success success) override;
    void sendTags(const Json& tags) override;
    void deleteTags(const Json& keys) override;

    void promptForPushNotifications(const Json& fallbackToSettings, std::function<void(bool)> answer) override;
    void registerForProvisionalAuthorization(std::function<void(bool)> answer) override;
    void disablePush(const Json& disabled) override;
    void postNotification(const Json& notification, Success success, Failure failure) override;

    bool requiresUserPrivacyConsent() override;
    void setRequiresUserPrivacyConsent(const Json& required) override;
    void consentGranted(const Json& granted) override;

    void setEmail(const Json& email, const Json& authHash, Success success, Failure failure) override;
    void logoutEmail(Success success, Failure failure) override;
    void setSMSNumber(const Json& number, const Json& authHash, Success success, Failure failure) override;
    void logoutSMSNumber(Success success, Failure failure) override;
    void setExternalUserId(const Json& id, const Json& authHash, Success success, Failure failure) override;
    void removeExternalUserId(Success success, Failure failure) override;

    void setLaunchURLsInApp(const Json& inApp) override;
    void setProvidesNotificationSettingsView(const Json& provides) override;

    void addTriggers(const Json& triggers) override;
    void removeTriggersForKeys(const Json& keys) override;
    Json getTriggerValueForKey(const Json& key) override;
    void pauseInAppMessages(const Json& paused) override;

    void sendOutcome(const Json& name, Success success) override;
    void sendUniqueOutcome(const Json& name, Success success) override;
    void sendOutcomeWithValue(const Json& name, const Json& value, Success success) override;

    void promptLocation() override;
    void setLocationShared(const Json& shared) override;
    bool isLocationShared() override;

    void enterLiveActivity(const Json& activityId, const Json& token, Success success, Failure failure) override;
    void exitLiveActivity(const Json& activityId, Success success, Failure failure) override;

    // Server side and user side. Each answers nullopt when done, or why it could not be done.
    using Outcome = std::optional<std::string>;
    // A notification arrives (`notification`: its JSON form; `rawText`: a JSON text form used as is).
    Outcome receive(const Json& notification, const std::optional<std::string>& rawText, bool foreground);
    // The user opens a notification shown or received before (or the one given), with an action.
    Outcome open(const std::optional<std::string>& notificationId, const Json& notification, const Json& actionId);
    // The user changes the permission in the settings ("granted", "denied", "provisional").
    Outcome changePermission(const std::string& status);
    // A subscription ("push", "email" or "sms") changes on the service's side: the fields given replace the state's.
    Outcome changeSubscription(const std::string& kind, const Json& fields);
    // An in-app message event: "willDisplay", "didDisplay", "willDismiss", "didDismiss" or "click".
    Outcome inAppMessage(const std::string& event, const Json& message, const Json& action);
    // The next call of that name fails with the details.
    void failNext(const std::string& call, PushError error);
    // Notifications received or shown and not yet opened or dismissed, by id.
    std::optional<PushNotification> notificationById(const std::string& id) const;

    // Where the state lives (in the data container).
    static std::string statePath();

private:
    Json& state();
    void save();
    std::optional<PushError> takeFailure(const std::string& call);
    // Refuses a call before the user gave the privacy consent an app requires (logs why).
    bool blockedByConsent(const char* call);
    void refuse(const char* call, const std::string& why, const Failure& failure = {});
    void sendOut(const char* call, Json fields = Json::object());
    void display(const PushNotification& notification);
    void answerPermission(const std::string& status, const std::function<void(bool)>& answer);
    void setPermission(const std::string& status);
    Json permissionState();
    Json subscriptionState();
    Json emailState();
    Json smsState();
    void notifyPermission(const Json& from);
    void notifySubscription(const Json& from);
    void notifyEmail(const Json& from);
    void notifySMS(const Json& from);
    void sendOutcomeNamed(const char* call, const Json& name, const Json& value, const Success& success);
    void later(std::function<void()> task);

    Json state_;
    std::string loadedFrom_;
    std::optional<std::string> wrapperType_;
    std::function<void(const PushOpenedResult&)> openedHandler_;
    std::optional<PushOpenedResult> pendingOpened_;
    std::function<void(const PushNotification&, Completion)> foregroundHandler_;
    std::function<void(const InAppMessageAction&)> clickHandler_;
    std::weak_ptr<InAppMessageLifecycleHandler> lifecycleHandler_;
    std::vector<std::weak_ptr<PushStateObserver>> permissionObservers_, subscriptionObservers_, emailObservers_,
        smsObservers_;
    std::map<std::string, PushNotification> notifications_;
    std::map<std::string, PushError> failures_;
    std::shared_ptr<void> promptAlert_;
};

}  // namespace platform
