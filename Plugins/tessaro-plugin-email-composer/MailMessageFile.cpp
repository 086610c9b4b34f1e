/*
 * Builds a MIME message from a mail draft and writes it to a uniquely named file. Recipients,
 * subject, date and identifier are set first, then the body, alone or together with base64-encoded
 * attachments, and the finished message is streamed to disk. GMime objects are reference-counted,
 * so the smart pointers here release this code's own references while the message keeps what was
 * added to it. Invalid recipients are skipped with a log line, whereas a folder or file error ends
 * in an empty result.
 */
#include "MailMessageFile.h"

#include <fcntl.h>
#include <gmime/gmime.h>

#include <cstring>
#include <mutex>

#include "platform/GLibPtr.h"
#include "platform/Log.h"

using platform::GObjectPtr;

namespace {
void initMime() {
    static std::once_flag once;
    // GMime must be initialised before its other functions are used; the flag makes that happen
    // once, even with several threads writing drafts.
    std::call_once(once, [] { g_mime_init(); });
}

// The parser takes any words as a local name; a recipient must name a mailbox somewhere.
bool allMailboxesHaveDomains(InternetAddressList* list) {
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        // Entries that are not mailboxes, such as named groups, are passed without a check.
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            if (!addr || !std::strchr(addr, '@')) return false;
        }
    }
    return true;
}

void addRecipients(GMimeMessage* message, GMimeAddressType type, const std::vector<std::string>& recipients) {
    // This list belongs to the message, so it is filled in place and not released here.
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    for (const auto& recipient : recipients) {
        GObjectPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, recipient.c_str()));
        // One text may parse into several addresses; if one of its mailboxes lacks an "@", the
        // whole text is left out.
        if (!parsed || internet_address_list_length(parsed.get()) == 0 || !allMailboxesHaveDomains(parsed.get())) {
            TSRLog("Not an e-mail address, left out of the message: %s", recipient.c_str());
            continue;
        }
        internet_address_list_append(list, parsed.get());
    }
}

GObjectPtr<GMimeObject> attachmentPart(const platform::MailAttachment& attachment) {
    const std::string& mime = attachment.mimeType;
    // "image/png" splits into "image" and "png"; a type without a slash falls back to
    // application/octet-stream.
    const size_t slash = mime.find('/');
    const std::string type = slash == std::string::npos ? "application" : mime.substr(0, slash);
    const std::string subtype = slash == std::string::npos ? "octet-stream" : mime.substr(slash + 1);
    GMimePart* part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
    // Takes over the only reference; `part` is the same object under its more specific type and
    // stays valid while this lives.
    GObjectPtr<GMimeObject> owned(GMIME_OBJECT(part));
    g_mime_object_set_disposition(owned.get(), GMIME_DISPOSITION_ATTACHMENT);
    g_mime_part_set_filename(part, attachment.name.c_str());
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(attachment.data.data(), attachment.data.size()));
    // The default encoding says that the stream holds the raw bytes. The base64 setting below
    // applies to how they are written out.
    GObjectPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return owned;
}
}  // namespace

std::optional<std::string> writeMailMessageFile(const platform::MailDraft& draft, const std::string& directory) {
    initMime();
    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    addRecipients(message.get(), GMIME_ADDRESS_TYPE_TO, draft.to);
    addRecipients(message.get(), GMIME_ADDRESS_TYPE_CC, draft.cc);
    addRecipients(message.get(), GMIME_ADDRESS_TYPE_BCC, draft.bcc);
    g_mime_message_set_subject(message.get(), draft.subject.c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    // The message holds its own reference to the date, so this one can go.
    g_date_time_unref(now);
    platform::GCharPtr id(g_mime_utils_generate_message_id("tessaro.invalid"));
    g_mime_message_set_message_id(message.get(), id.get());
    // Mail programs open a message marked so as a draft to edit and send.
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Unsent", "1", nullptr);

    GMimeTextPart* text = g_mime_text_part_new_with_subtype(draft.isHtml ? "html" : "plain");
    GObjectPtr<GMimeObject> body(GMIME_OBJECT(text));
    g_mime_text_part_set_text(text, draft.body.c_str());
    // Without attachments the body itself is the message's content. Otherwise a "mixed" container
    // holds the body first, so that readers show it ahead of the files.
    if (draft.attachments.empty()) {
        g_mime_message_set_mime_part(message.get(), body.get());
    } else {
        GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), body.get());
        for (const auto& attachment : draft.attachments) g_mime_multipart_add(mixed.get(), attachmentPart(attachment).get());
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    // An existing folder counts as success. The mode keeps a newly made one private to the user,
    // as 0600 does for the file.
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
        TSRLog("Could not make the folder for the mail draft: %s", directory.c_str());
        return std::nullopt;
    }
    // A random name per draft, so an earlier one that may still be open in a mail program is not
    // overwritten.
    const std::string path = directory + "/draft-" + platform::takeString(g_uuid_string_random()) + ".eml";
    GError* raw = nullptr;
    GObjectPtr<GMimeStream> file(g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, &raw));
    // Takes ownership at once, so the error is freed on each way out; it is empty when opening
    // succeeded.
    platform::GErrorPtr error(raw);
    if (!file) {
        TSRLog("Could not write the mail draft %s: %s", path.c_str(), error ? error->message : "unknown error");
        return std::nullopt;
    }
    // The flush runs only after a successful write and brings out errors that appear when the data
    // reaches the disk.
    const bool written = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), nullptr, file.get()) >= 0 &&
                         g_mime_stream_flush(file.get()) == 0;
    if (!written) {
        TSRLog("Could not write the mail draft %s", path.c_str());
        return std::nullopt;
    }
    return path;
}
