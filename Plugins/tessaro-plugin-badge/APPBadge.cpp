/*
 * Connects the page's badge actions to the device's badge number, the notification settings and
 * the user defaults. The clear, set and get actions answer directly in the call, while load, check
 * and request go through answerInBackground, which runs the work on the shared queue and sends its
 * result. The save action also writes in the background but sends no result. Both load and save
 * use the same key, so what one stores the other returns.
 */
#include "APPBadge.h"

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/NotificationSettings.h"
#include "platform/UserDefaults.h"

TSR_REGISTER_PLUGIN(APPBadge)

APPBadge::APPBadge() {
    registerAction("load", &APPBadge::load);
    registerAction("save", &APPBadge::save);
    registerAction("clear", &APPBadge::clear);
    registerAction("set", &APPBadge::set);
    registerAction("get", &APPBadge::get);
    registerAction("check", &APPBadge::check);
    registerAction("request", &APPBadge::request);
}

namespace {
// Runs `work` on the shared queue and sends what it gives to the command's callback.
void answerInBackground(TSRPlugin& plugin, const TSRInvokedUrlCommand& command, std::function<TSRPluginResult()> work) {
    auto delegate = plugin.commandDelegate();
    if (!delegate) return;
    // Held weakly so that queued work does not keep the plug-in alive; if it is gone by then, the
    // work is not run and nothing is sent.
    std::weak_ptr<TSRPlugin> weak = plugin.weak_from_this();
    delegate->runInBackground([weak, callbackId = command.callbackId(), work = std::move(work)] {
        if (auto self = weak.lock()) self->sendResult(work(), callbackId);
    });
}

// Badge numbers travel to the page as doubles, so 5 is sent as 5.0.
TSRPluginResult number(long value) {
    return TSRPluginResult::resultWithStatusMessageAsDouble(TSRCommandStatus_OK, static_cast<double>(value));
}
}  // namespace

void APPBadge::load(const TSRInvokedUrlCommand& command) {
    answerInBackground(*this, command, [] {
        return TSRPluginResult(TSRCommandStatus_OK, platform::UserDefaults::standard().objectForKey(kConfigKey));
    });
}

void APPBadge::save(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    Json config = command.argumentAtIndex(0);
    // Only an options object or null (which removes them) is stored: anything else would replace
    // the page's options with something it cannot read back.
    if (!config.is_null() && !config.is_object()) {
        TSRLog("APPBadge: the badge options must be an object or null; kept the stored ones");
        return;
    }
    // The options are moved into the task and the plug-in is not captured, so the write does not
    // depend on the plug-in still existing.
    delegate->runInBackground([config = std::move(config)] {
        platform::UserDefaults::standard().setObject(config, kConfigKey);
    });
}

void APPBadge::clear(const TSRInvokedUrlCommand& command) {
    platform::Device::current().setBadgeNumber(0);
    sendResult(number(0), command.callbackId());
}

void APPBadge::set(const TSRInvokedUrlCommand& command) {
    const long value = static_cast<long>(command.integerAt(0));
    platform::Device::current().setBadgeNumber(value);
    // Echoes the number requested; get is the action that reads the device.
    sendResult(number(value), command.callbackId());
}

void APPBadge::get(const TSRInvokedUrlCommand& command) {
    sendResult(number(platform::Device::current().badgeNumber()), command.callbackId());
}

void APPBadge::check(const TSRInvokedUrlCommand& command) {
    answerInBackground(*this, command, [] {
        // Permission alone is not enough: with notifications granted but badges switched off, the
        // answer is false.
        auto settings = platform::NotificationSettings::current();
        const bool allowed =
            settings.authorization == platform::AuthorizationStatus::Granted && settings.badgesEnabled;
        return TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK, allowed);
    });
}

void APPBadge::request(const TSRInvokedUrlCommand& command) {
    answerInBackground(*this, command, [] {
        // The call returns the user's decision itself, so it is kept off the calling thread. A
        // refusal is still an OK result, carrying false.
        const bool granted = platform::NotificationSettings::requestAuthorization();
        return TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK, granted);
    });
}
