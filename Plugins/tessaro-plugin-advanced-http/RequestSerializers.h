// The HTTP plug-in's own request encoders: "utf8" sends the text under "text" as UTF-8, "raw"
// sends the bytes of an ArrayBuffer as they are.
#pragma once
#include <memory>

#include "platform/http/RequestEncoder.h"

class TextRequestSerializer : public platform::http::RequestEncoder {
public:
    static std::shared_ptr<TextRequestSerializer> serializer() { return std::make_shared<TextRequestSerializer>(); }
    void encode(platform::http::HttpRequest& request, const Json* parameters) const override;
};

class BinaryRequestSerializer : public platform::http::RequestEncoder {
public:
    static std::shared_ptr<BinaryRequestSerializer> serializer() { return std::make_shared<BinaryRequestSerializer>(); }
    void encode(platform::http::HttpRequest& request, const Json* parameters) const override;
};
