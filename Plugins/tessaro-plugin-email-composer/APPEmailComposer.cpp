/*
 * Handles the page's two mail actions by moving the slow work to a background thread and returning
 * to the main thread for anything visible. An availability check sends its answer straight from
 * the background thread. An open request either builds a draft and shows the device's composer, or
 * builds a URL and hands it to another application, depending on the "app" property. The composer
 * path answers the page when the composer finishes, using the command remembered at the start.
 */
#include "APPEmailComposer.h"

#include "MailMessageFile.h"
#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/AppContainer.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(APPEmailComposer)

APPEmailComposer::APPEmailComposer() {
    registerAction("isAvailable", &APPEmailComposer::isAvailable);
    registerAction("open", &APPEmailComposer::open);
}

APPEmailComposer::~APPEmailComposer() {
    if (composer_) composer_->dismiss();
}

void APPEmailComposer::pluginInitialize() { impl_ = std::make_shared<APPEmailComposerImpl>(); }

// The composer is closed and released before the base class tears down, so no sheet outlives the
// plug-in's page.
void APPEmailComposer::dispose() {
    if (composer_) composer_->dismiss();
    composer_.reset();
    TSRPlugin::dispose();
}

bool APPEmailComposer::canUseAppleMail(const Json& app) {
    // "mailto:" and "mailto" pass, "other:" does not, and a value that is neither null nor text is
    // refused too.
    if (app.is_null()) return true;
    return app.is_string() && app.get<std::string>().rfind("mailto", 0) == 0;
}

void APPEmailComposer::isAvailable(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate || !impl_) return;
    // A weak reference keeps queued work from prolonging the plug-in's life; the helper is
    // captured as shared, so the work can still run to its end after the plug-in is gone.
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    auto callbackId = command.callbackId();
    Json scheme = command.argumentAtIndex(0, nullptr, TSRJsonKind::String);
    // The check blocks until the main thread has answered, so it must not hold up the thread that
    // delivers commands.
    delegate->runInBackground([weak, impl = impl_, callbackId, scheme = std::move(scheme)] {
        Json answer = impl->canSendMail(scheme);
        if (auto self = weak.lock())
            self->sendResult(TSRPluginResult::resultWithStatusMessageAsMultipart(TSRCommandStatus_OK, answer),
                             callbackId);
    });
}

void APPEmailComposer::open(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate || !impl_) return;
    // Kept because the composer's answer comes long after this call returns; execCallback takes
    // the callback identifier from here.
    command_ = command;
    Json properties = command.argumentAtIndex(0, Json::object(), TSRJsonKind::Dictionary);
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    delegate->runInBackground([weak, impl = impl_, properties = std::move(properties)] {
        // Attachments are read here, off the main thread; the sheet and other apps are main-thread work.
        if (canUseAppleMail(properties.value("app", Json()))) {
            auto draft = impl->draftFromProperties(properties);
            platform::dispatchMain([weak, draft = std::move(draft)]() mutable {
                if (auto self = std::static_pointer_cast<APPEmailComposer>(weak.lock()))
                    self->presentMailComposer(std::move(draft));
            });
        } else {
            std::string text = impl->urlFromProperties(properties);
            platform::dispatchMain([text] {
                auto url = platform::Url::parse(text);
                if (!url)
                    TSRLog("Not a URL, the mail draft was not opened: %s", text.c_str());
                else if (!platform::Device::current().openURL(*url))
                    TSRLog("No application opens the mail draft %s", text.c_str());
            });
        }
    });
}

void APPEmailComposer::presentMailComposer(platform::MailDraft draft) {
    auto& device = platform::Device::current();
    // A device without a mail account has no composer to show.
    if (!device.profile().canSendMail) {
        // The page still gets its OK, so its callback is not left waiting.
        execCallback();
        return;
    }
    // The earlier sheet goes first, so the plug-in has one composer at a time.
    if (composer_) composer_->dismiss();
    const std::string folder = platform::AppContainer::tmpPath() + "/Mail";
    composer_ = device.makeMailComposer(std::move(draft), [folder](const platform::MailDraft& sent) {
        return writeMailMessageFile(sent, folder);
    });
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    // The handler is stored inside the composer, so a strong reference to it here would form a
    // cycle and keep it alive for good.
    std::weak_ptr<platform::MailComposer> shown = composer_;
    composer_->onFinished = [weak, shown](platform::MailComposeResult) {
        auto self = std::static_pointer_cast<APPEmailComposer>(weak.lock());
        auto composer = shown.lock();
        // Dismissed before the plug-in is checked, so the sheet closes even when the plug-in no
        // longer exists.
        if (composer) composer->dismiss();
        if (!self) return;
        // A newer open may have put another composer in the member; only the one that finished is
        // released.
        if (self->composer_ == composer) self->composer_.reset();
        self->execCallback();
    };
    composer_->present();
}

void APPEmailComposer::execCallback() {
    if (command_) sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command_->callbackId());
}
