/*
 * Runs a mail draft from presentation to a single result. Presenting emits the draft as an event
 * and waits for a tap, which leads to finish; finish hands a sent draft over and reports the
 * outcome. Taking the sheet down is a separate step, dismiss, which reports no result.
 */
#include "platform/MailComposer.h"

#include <glib.h>

#include "platform/Device.h"
#include "platform/GLibPtr.h"
#include "platform/Json.h"

namespace platform {
namespace {
std::string sha256Hex(const std::string& data) {
    GCharPtr digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()),
                                                data.size()));
    return digest ? std::string(digest.get()) : std::string();
}
}  // namespace

MailComposer::~MailComposer() = default;

void MailComposer::present() {
    // A finished composer cannot be presented again, while one dismissed before finishing can.
    if (shown_ || finished_) return;
    shown_ = true;
    if (Device::hasCurrent()) {
        Json attachments = Json::array();
        for (const auto& a : draft_.attachments)
            attachments.push_back(
                {{"name", a.name}, {"type", a.mimeType}, {"size", a.data.size()}, {"sha256", sha256Hex(a.data)}});
        Device::current().emit({{"event", "mailComposer"},
                                {"to", draft_.to},
                                {"cc", draft_.cc},
                                {"bcc", draft_.bcc},
                                {"subject", draft_.subject},
                                {"body", draft_.body},
                                {"isHtml", draft_.isHtml},
                                {"attachments", std::move(attachments)}});
        // The composer holds tapTarget_, so a strong capture here could keep it alive through its
        // own handler.
        std::weak_ptr<MailComposer> weak = weak_from_this();
        tapTarget_ = Device::current().showTapTarget([weak](const Json& tap) {
            auto self = weak.lock();
            if (!self || !self->shown_ || self->finished_) return false;
            const std::string button = tap.value("button", "");
            // Other buttons leave the draft open and the handler in place.
            if (button != "Send" && button != "Cancel") return false;
            self->finish(button == "Send");
            return true;
        });
    }
    showOnScreen();
}

void MailComposer::finish(bool send) {
    auto keep = shared_from_this();  // the owner may let go of it in the callback
    if (finished_) return;
    finished_ = true;
    // Finishing ends the wait for taps but leaves shown_ set, so a dismiss from the callback still
    // removes the sheet.
    tapTarget_.reset();
    MailComposeResult result = MailComposeResult::Cancelled;
    // Cancelling never reaches handOver, so Failed can only follow a Send.
    if (send) result = handOver() ? MailComposeResult::Sent : MailComposeResult::Failed;
    // Calls a copy, so the callback may replace or clear onFinished while it runs.
    if (auto finished = onFinished) finished(result);
}

void MailComposer::dismiss() {
    if (!shown_) return;
    shown_ = false;
    tapTarget_.reset();
    removeFromScreen();
}

}  // namespace platform
