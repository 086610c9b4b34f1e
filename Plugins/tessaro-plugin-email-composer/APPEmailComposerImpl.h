// The e-mail composer's companion: availability checks, the draft or the mail URL built from the
// page's properties, and the data, names and MIME types of attachment URIs.
#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/MailComposer.h"

class APPEmailComposerImpl {
public:
    // [whether the device can send mail, whether the mail application of the scheme can be opened].
    // Call off the main thread: it waits for the main thread's answer.
    Json canSendMail(const Json& scheme) const;
    // The draft for the device's composer; attachments without data are left out (logged).
    platform::MailDraft draftFromProperties(const Json& properties) const;
    // The URL text that opens the draft in another mail application.
    std::string urlFromProperties(const Json& properties) const;

    std::optional<std::string> getDataForAttachmentPath(const std::string& uri) const;
    static std::string getMimeTypeFromFileExtension(const std::string& extension);
    static std::string getBasenameFromAttachmentPath(const std::string& uri);

    // The probe's recipient: a reserved domain, so no real address is ever named.
    static constexpr const char* kProbeAddress = "availability-check@example.invalid";

private:
    std::optional<std::string> dataForAbsolutePath(const std::string& uri) const;
    std::optional<std::string> dataForResource(const std::string& uri) const;
    std::optional<std::string> dataForAsset(const std::string& uri) const;
    std::optional<std::string> dataFromBase64(const std::string& uri) const;
};
