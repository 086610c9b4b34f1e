// The answers a callback id got from the shell: parsed from the callback scripts evaluated in the page.
#pragma once
#include <string>
#include <vector>

#include "platform/Json.h"

namespace tsrtest {

struct CallbackAnswer {
    int status = -1;
    Json message;
    int keep = 0;
};

// Every answer to `id`, in order, from the scripts "...nativeCallback('id',status,message,keep, 1)".
inline std::vector<CallbackAnswer> callbackAnswers(const std::vector<std::string>& scripts, const std::string& id) {
    const std::string prefix = "tessaro.require('tessaro/exec').nativeCallback('" + id + "',";
    std::vector<CallbackAnswer> answers;
    for (const auto& script : scripts) {
        if (script.rfind(prefix, 0) != 0) continue;
        const std::string rest = script.substr(prefix.size());
        CallbackAnswer a;
        const size_t comma = rest.find(',');
        a.status = std::stoi(rest.substr(0, comma));
        const std::string tail = rest.substr(comma + 1);
        const size_t last = tail.rfind(',');
        const size_t keepAt = tail.rfind(',', last - 1);
        a.message = Json::parse(tail.substr(0, keepAt));
        a.keep = std::stoi(tail.substr(keepAt + 1, last - keepAt - 1));
        answers.push_back(std::move(a));
    }
    return answers;
}

// The last answer to `id` (status -1 when none).
inline CallbackAnswer lastCallbackAnswer(const std::vector<std::string>& scripts, const std::string& id) {
    auto all = callbackAnswers(scripts, id);
    return all.empty() ? CallbackAnswer{} : all.back();
}

}  // namespace tsrtest
