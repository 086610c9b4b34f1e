// A draft as an RFC 5322 message file with MIME attachments, for the desktop's mail program.
#pragma once
#include <optional>
#include <string>

#include "platform/MailComposer.h"

// Writes the draft into a new .eml file in `directory` (made when missing), marked unsent so that
// mail programs open it as a draft; the file's path, or nullopt (with a log line) when it failed.
std::optional<std::string> writeMailMessageFile(const platform::MailDraft& draft, const std::string& directory);
