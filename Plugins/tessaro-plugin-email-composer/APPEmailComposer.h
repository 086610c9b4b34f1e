// E-mail drafts: whether mail can be sent, and a pre-filled draft opened in the device's composer
// (with attachments) or in another mail application through its URL scheme.
#pragma once
#include <memory>
#include <optional>

#include "APPEmailComposerImpl.h"
#include "TSRPlugin.h"
#include "platform/MailComposer.h"

class APPEmailComposer : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(APPEmailComposer)
    APPEmailComposer();
    ~APPEmailComposer() override;

    void pluginInitialize() override;
    void dispose() override;

    void isAvailable(const TSRInvokedUrlCommand& command);
    void open(const TSRInvokedUrlCommand& command);

    // The device's composer serves "app" values beginning with "mailto" (and a draft that names none).
    static bool canUseAppleMail(const Json& app);

private:
    void presentMailComposer(platform::MailDraft draft);
    void openURLFromProperties(const Json& properties);
    void execCallback();

    std::shared_ptr<APPEmailComposerImpl> impl_;
    std::optional<TSRInvokedUrlCommand> command_;
    std::shared_ptr<platform::MailComposer> composer_;
};
