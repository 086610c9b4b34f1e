// Parsing the page's JSON as pages write it. Strings there easily hold a lone UTF-16 surrogate (a
// slice through an emoji); their JSON then carries an escape such as \ud800 with no partner, which
// strict parsers refuse. Here each lone surrogate becomes U+FFFD, the replacement character.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

// The text with each lone surrogate escape turned into \ufffd, or nullopt when it has none.
std::optional<std::string> tsrMendLoneSurrogates(std::string_view text);

// Json::parse that takes lone surrogates as U+FFFD and never throws: a discarded value on failure.
Json tsrParseLenient(std::string_view text);
