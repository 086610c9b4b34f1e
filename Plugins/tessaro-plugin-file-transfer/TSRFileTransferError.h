// The error codes of file transfers and the two forms of their error dictionary.
#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

enum TSRFileTransferError : int {
    TransferFileNotFound = 1,
    TransferInvalidUrl = 2,
    TransferConnectionError = 3,
    TransferAborted = 4,
    TransferNotModified = 5,
};

enum TSRFileTransferDirection : int { DirectionUpload = 1, DirectionDownload = 2 };

// The short form: code, source and target (each left out when null). Logs it.
Json createFileTransferError(int code, const std::optional<std::string>& source,
                             const std::optional<std::string>& target);
// The full form: also "http_status", and "body" unless null. Logs it.
Json createFileTransferError(int code, const std::optional<std::string>& source,
                             const std::optional<std::string>& target, int httpStatus,
                             const std::optional<std::string>& body);

// A response body as text: UTF-8, or else ISO Latin 1 (which always succeeds).
std::string responseText(const std::string& body);
// UTF-8 only; nullopt when the bytes are not UTF-8.
std::optional<std::string> utf8Text(const std::string& body);
