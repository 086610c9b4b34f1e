// The push bridge: each action reads its arguments by index, calls one push client operation, and
// turns the client's answers and events into results on callbacks that stay open. The callback ids
// and the pending opened notification are module-level, shared by every instance.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "TSRPlugin.h"
#include "platform/PushClient.h"

class TSRCommandDelegate;

class OneSignalPush : public TSRPlugin,
                      public platform::PushStateObserver,
                      public platform::InAppMessageLifecycleHandler {
public:
    TSR_PLUGIN_CLASS(OneSignalPush)
    OneSignalPush();

    // Result functions: every result of the bridge goes through one of them, with keepCallback.
    static void successCallback(const std::string& callbackId, const Json& dictionary);
    static void successCallbackBoolean(const std::string& callbackId, bool value);
    static void failureCallback(const std::string& callbackId, const Json& dictionary);

    // {"from": from, "to": to} with `oldKey` renamed to `newKey` in copies of both.
    static Json renameStateChangesKey(const Json& from, const Json& to, const std::string& oldKey,
                                      const std::string& newKey);
    static void processNotificationOpened(const platform::PushOpenedResult& result);
    static void processNotificationWillShowInForeground(const platform::PushNotification& notification);
    // Forgets every module-level callback id, the pending opened notification and the command
    // delegate (another app in the same process).
    static void resetModuleState();

    // The client's observer and in-app lifecycle calls.
    void onOSPermissionChanged(const Json& stateChanges) override;
    void onOSSubscriptionChanged(const Json& stateChanges) override;
    void onOSEmailSubscriptionChanged(const Json& from, const Json& to) override;
    void onOSSMSSubscriptionChanged(const Json& from, const Json& to) override;
    void onWillDisplayInAppMessage(const platform::InAppMessage& message) override;
    void onDidDisplayInAppMessage(const platform::InAppMessage& message) override;
    void onWillDismissInAppMessage(const platform::InAppMessage& message) override;
    void onDidDismissInAppMessage(const platform::InAppMessage& message) override;

private:
    void init(const TSRInvokedUrlCommand& command);
    void setNotificationOpenedHandler(const TSRInvokedUrlCommand& command);
    void setNotificationWillShowInForegroundHandler(const TSRInvokedUrlCommand& command);
    void completeNotification(const TSRInvokedUrlCommand& command);
    void getDeviceState(const TSRInvokedUrlCommand& command);
    void setLanguage(const TSRInvokedUrlCommand& command);
    void addPermissionObserver(const TSRInvokedUrlCommand& command);
    void addSubscriptionObserver(const TSRInvokedUrlCommand& command);
    void addEmailSubscriptionObserver(const TSRInvokedUrlCommand& command);
    void addSMSSubscriptionObserver(const TSRInvokedUrlCommand& command);
    void setLogLevel(const TSRInvokedUrlCommand& command);
    void getTags(const TSRInvokedUrlCommand& command);
    void sendTags(const TSRInvokedUrlCommand& command);
    void deleteTags(const TSRInvokedUrlCommand& command);
    void promptForPushNotificationsWithUserResponse(const TSRInvokedUrlCommand& command);
    void registerForProvisionalAuthorization(const TSRInvokedUrlCommand& command);
    void disablePush(const TSRInvokedUrlCommand& command);
    void postNotification(const TSRInvokedUrlCommand& command);
    void userProvidedPrivacyConsent(const TSRInvokedUrlCommand& command);
    void requiresUserPrivacyConsent(const TSRInvokedUrlCommand& command);
    void setRequiresUserPrivacyConsent(const TSRInvokedUrlCommand& command);
    void provideUserConsent(const TSRInvokedUrlCommand& command);
    void setEmail(const TSRInvokedUrlCommand& command);
    void setUnauthenticatedEmail(const TSRInvokedUrlCommand& command);
    void logoutEmail(const TSRInvokedUrlCommand& command);
    void setSMSNumber(const TSRInvokedUrlCommand& command);
    void setUnauthenticatedSMSNumber(const TSRInvokedUrlCommand& command);
    void logoutSMSNumber(const TSRInvokedUrlCommand& command);
    void setExternalUserId(const TSRInvokedUrlCommand& command);
    void removeExternalUserId(const TSRInvokedUrlCommand& command);
    void setLaunchURLsInApp(const TSRInvokedUrlCommand& command);
    void setInAppMessageClickHandler(const TSRInvokedUrlCommand& command);
    void setInAppMessageLifecycleHandler(const TSRInvokedUrlCommand& command);
    void addTriggers(const TSRInvokedUrlCommand& command);
    void removeTriggersForKeys(const TSRInvokedUrlCommand& command);
    void getTriggerValueForKey(const TSRInvokedUrlCommand& command);
    void pauseInAppMessages(const TSRInvokedUrlCommand& command);
    void sendOutcome(const TSRInvokedUrlCommand& command);
    void sendUniqueOutcome(const TSRInvokedUrlCommand& command);
    void sendOutcomeWithValue(const TSRInvokedUrlCommand& command);
    void promptLocation(const TSRInvokedUrlCommand& command);
    void setLocationShared(const TSRInvokedUrlCommand& command);
    void isLocationShared(const TSRInvokedUrlCommand& command);
    void enterLiveActivity(const TSRInvokedUrlCommand& command);
    void exitLiveActivity(const TSRInvokedUrlCommand& command);
    void setProvidesNotificationSettingsView(const TSRInvokedUrlCommand& command);

    std::weak_ptr<OneSignalPush> weakSelf();

    // Created by init; written by the client's foreground handler, read and emptied by
    // completeNotification. The lock serialises the two when the client calls from another thread.
    std::mutex cacheMutex_;
    std::optional<std::map<std::string, platform::PushNotification>> receivedNotificationCache_;
    std::optional<std::map<std::string, platform::PushClient::Completion>> notificationCompletionCache_;
};
