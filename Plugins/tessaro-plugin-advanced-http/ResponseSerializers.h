// The HTTP plug-in's response decoders: "text" and "json" give the body as text (decoded by the
// declared charset, or the first of a fixed list of encodings that fits), any other type gives
// its Base64 text. A failed status carries the body as text.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/http/ResponseDecoder.h"

class TextResponseSerializer : public platform::http::ResponseDecoder {
public:
    static std::shared_ptr<TextResponseSerializer> serializer() { return std::make_shared<TextResponseSerializer>(); }
    platform::http::TaskOutcome decode(const platform::http::HttpResponse& response, std::string&& body) const override;

    // The declared charset as a known encoding name; nullopt when none is declared or it is unknown.
    static std::optional<std::string> getEncoding(const platform::http::HttpResponse& response);
    // The bytes as UTF-8 text, decoded by `encoding` only, or by the first of UTF-8, Windows-1252,
    // ISO 8859-1, ISO 8859-2, ASCII and UTF-16 that fits; nullopt when none does.
    static std::optional<std::string> decodeResponseData(const std::string& bytes,
                                                         const std::optional<std::string>& encoding);
    // validateResponse: the decoded text, or the error for the page.
    static bool validateResponse(const platform::http::HttpResponse& response, const std::string& bytes,
                                 std::optional<std::string>& text, std::optional<platform::http::HttpError>& error);
};

class BinaryResponseSerializer : public platform::http::ResponseDecoder {
public:
    static std::shared_ptr<BinaryResponseSerializer> serializer() { return std::make_shared<BinaryResponseSerializer>(); }
    platform::http::TaskOutcome decode(const platform::http::HttpResponse& response, std::string&& body) const override;
};
