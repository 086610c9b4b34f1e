// Command batches the page hands back to the shell: whatever the text, the queue never crashes;
// when it reads as a JSON array, each well-formed entry runs once and in order, whatever stands
// around it; when it does not, it is dropped with a log line and the batch after it still runs.
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "TSRCommandQueue.h"
#include "TSRPlugin.h"
#include "TSRViewController.h"
#include "platform/Dispatch.h"
#include "platform/JsonLenient.h"
#include "platform/Log.h"

namespace {
// Records each "rec" command it is given.
class RecorderPlugin : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(RecorderPlugin)
    RecorderPlugin() { registerAction("rec", &RecorderPlugin::rec); }
    void rec(const TSRInvokedUrlCommand& command) {
        seen.push_back({command.callbackId(), command.arguments()});
    }
    struct Seen {
        std::optional<std::string> callbackId;
        Json arguments;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

struct Bridge {
    std::shared_ptr<TSRViewController> vc = TSRViewController::create();
    std::shared_ptr<RecorderPlugin> recorder = std::make_shared<RecorderPlugin>();
    std::vector<std::string> logs;
    Bridge() {
        vc->registerPluginWithName(recorder, "Rec");
        platform::setLogSink([this](std::string_view line) { logs.emplace_back(line); });
    }
};

bool isAsciiCaseless(const std::string& text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]) != lower[i]) return false;
    return true;
}

// The commands of the batch that must reach the recorder, read independently of the queue.
std::optional<std::vector<RecorderPlugin::Seen>> expectedCommands(std::string_view text) {
    Json batch = tsrParseLenient(text);
    if (!batch.is_array()) return std::nullopt;
    std::vector<RecorderPlugin::Seen> out;
    for (Json& entry : batch) {
        if (!entry.is_array() || entry.size() != 4 || !entry[1].is_string() || !entry[2].is_string()) continue;
        if (!isAsciiCaseless(entry[1].get<std::string>(), "rec") || entry[2] != "rec") continue;
        TSRInvokedUrlCommand command = TSRInvokedUrlCommand::commandFromJson(std::move(entry));
        out.push_back({command.callbackId(), command.arguments()});
    }
    return out;
}

const Json kSentinelArguments = Json::array({"after"});
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bridge bridge;
    const std::string text(fuzz::asText(data, size));
    const auto expected = expectedCommands(text);

    bridge.recorder->seen.clear();
    bridge.logs.clear();
    auto queue = bridge.vc->commandQueue();
    queue->enqueueCommandBatch(text);
    queue->enqueueCommandBatch(R"([["sentinel","Rec","rec",["after"]]])");
    queue->executePending();
    platform::runUntilIdle();

    auto& seen = bridge.recorder->seen;
    FUZZ_CHECK(queue->pendingBatchCount() == 0, "%zu batches left in the queue", queue->pendingBatchCount());
    FUZZ_CHECK(!seen.empty() && seen.back() == (RecorderPlugin::Seen{"sentinel", kSentinelArguments}),
               "the batch after \"%s\" did not run last", fuzz::shown(text).c_str());
    seen.pop_back();
    if (expected) {
        FUZZ_CHECK(seen == *expected, "%zu commands ran, %zu expected, for \"%s\"", seen.size(), expected->size(),
                   fuzz::shown(text).c_str());
    } else {
        FUZZ_CHECK(seen.empty(), "commands ran from a batch that is not an array: \"%s\"", fuzz::shown(text).c_str());
        FUZZ_CHECK(text.empty() || !bridge.logs.empty(), "\"%s\" dropped without a log line", fuzz::shown(text).c_str());
    }
    return 0;
}
