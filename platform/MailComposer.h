// The device's e-mail composer: a sheet showing a draft that the user sends or cancels. This base
// is the simulated form (the event {"event": "mailComposer", to, cc, bcc, subject, body, isHtml,
// attachments: [{name, type, size, sha256}]}, answered by a `tap` with the button "Send" or
// "Cancel"); a backend with a screen shows the draft and hands a sent one to the mail program.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MailAttachment {
    std::string name;
    std::string mimeType;
    std::string data;
};

struct MailDraft {
    std::string subject;
    std::string body;
    bool isHtml = false;
    std::vector<std::string> to, cc, bcc;
    std::vector<MailAttachment> attachments;
};

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

// Writes the draft as a message file (RFC 5322) for the mail program: its path, or nullopt.
using MailMessageWriter = std::function<std::optional<std::string>(const MailDraft& draft)>;

class MailComposer : public std::enable_shared_from_this<MailComposer> {
public:
    MailComposer(MailDraft draft, MailMessageWriter writer) : draft_(std::move(draft)), writer_(std::move(writer)) {}
    virtual ~MailComposer();
    MailComposer(const MailComposer&) = delete;
    MailComposer& operator=(const MailComposer&) = delete;

    const MailDraft& draft() const { return draft_; }
    bool isShown() const { return shown_; }

    // Called once when the user has finished with the draft.
    std::function<void(MailComposeResult)> onFinished;

    void present();
    // Takes the sheet off screen (after it finished, or when the app goes).
    void dismiss();

protected:
    virtual void showOnScreen() {}
    virtual void removeFromScreen() {}
    // The user's choice; a sent draft is handed over first (handOver) and fails when that fails.
    void finish(bool send);
    // What the backend does with a sent draft; the simulated device keeps nothing.
    virtual bool handOver() { return true; }
    const MailMessageWriter& writer() const { return writer_; }

private:
    MailDraft draft_;
    MailMessageWriter writer_;
    bool shown_ = false;
    bool finished_ = false;
    std::shared_ptr<void> tapTarget_;
};

}  // namespace platform
