/*
 * Builds the error dictionaries of file transfers and turns response bytes into text that can go
 * into them. Both builders extend one short form, so their common keys stay alike. responseText
 * tries utf8Text first and converts byte by byte when that gives nothing.
 */
#include "TSRFileTransferError.h"

#include <glib.h>

#include "platform/Log.h"

namespace {
Json shortForm(int code, const std::optional<std::string>& source, const std::optional<std::string>& target) {
    Json error = Json::object();
    error["code"] = code;
    if (source) error["source"] = *source;
    if (target) error["target"] = *target;
    return error;
}
}  // namespace

Json createFileTransferError(int code, const std::optional<std::string>& source,
                             const std::optional<std::string>& target) {
    Json error = shortForm(code, source, target);
    // Replacing bad UTF-8 keeps the dump from throwing on a source or target that is not valid
    // text; the returned dictionary keeps the bytes as given.
    TSRLog("FileTransferError %s", error.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    return error;
}

Json createFileTransferError(int code, const std::optional<std::string>& source,
                             const std::optional<std::string>& target, int httpStatus,
                             const std::optional<std::string>& body) {
    Json error = shortForm(code, source, target);
    error["http_status"] = httpStatus;
    if (body) error["body"] = *body;
    TSRLog("FileTransferError %s", error.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    return error;
}

std::optional<std::string> utf8Text(const std::string& body) {
    // With a length given, GLib also refuses a body that holds a zero byte.
    if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) return std::nullopt;
    return body;
}

std::string responseText(const std::string& body) {
    if (auto text = utf8Text(body)) return *text;
    std::string out;
    out.reserve(body.size() * 2);
    for (unsigned char c : body) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A Latin 1 byte is its own code point and takes two UTF-8 bytes from 0x80 up: 0xE9
            // becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
