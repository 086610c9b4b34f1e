// Commands per second through the whole bridge: batch text -> queue -> action -> result -> callback script.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <memory>
#include <string>

#include "TSRCommandDelegateImpl.h"
#include "TSRCommandQueue.h"
#include "TSRConfigParser.h"
#include "TSRPlugin.h"
#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "TSRWebViewEngineProtocol.h"
#include "TestSupport.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/JsonFastParse.h"

namespace {

// Answers at once with a small result.
class BenchPlugin : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(BenchPlugin)
    BenchPlugin() {
        registerAction("ping", [this](const TSRInvokedUrlCommand& command) {
            sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::string("pong")),
                       command.callbackId());
        });
    }
};

// Takes every script like a web view would, keeping only a count and the bytes seen.
class CountingEngine : public TSRWebViewEngineProtocol {
public:
    std::shared_ptr<platform::WebView> engineWebView() const override { return nullptr; }
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override {
        ++scripts;
        bytes += script.size();
        if (completion) completion(Json(), std::nullopt);
    }
    size_t scripts = 0;
    size_t bytes = 0;
};

struct Bridge {
    std::shared_ptr<TSRViewController> vc = TSRViewController::create();
    std::shared_ptr<CountingEngine> engine = std::make_shared<CountingEngine>();
    Bridge() {
        TSRConfigParser parser;
        parser.parse(R"(<widget><feature name="Bench"><param name="ios-package" value="BenchPlugin"/></feature>
                        </widget>)");
        vc->applyConfiguration(parser);
        vc->setWebViewEngine(engine);
        vc->getCommandInstance("Bench");
    }
};

std::string batchText(size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += "[\"Bench" + std::to_string(i) + "\",\"Bench\",\"ping\",[\"hello\",42]]";
    }
    return text + "]";
}

void BM_BatchPath(benchmark::State& state) {
    Bridge bridge;
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string text = batchText(n);
    auto queue = bridge.vc->commandQueue();
    for (auto _ : state) {
        queue->enqueueCommandBatch(text);
        queue->executePending();
        if (queue->pendingBatchCount()) platform::runUntilIdle();
    }
    if (bridge.engine->scripts != n * state.iterations()) state.SkipWithError("not every command was answered");
    state.SetItemsProcessed(static_cast<int64_t>(n * state.iterations()));
    state.counters["batch_bytes"] = static_cast<double>(text.size());
}
// Real time: big batches are parsed on a worker thread (on the same core), which CPU time would miss.
BENCHMARK(BM_BatchPath)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectPath(benchmark::State& state) {
    Bridge bridge;
    auto queue = bridge.vc->commandQueue();
    const Json body = Json::parse(R"(["Bench1","Bench","ping",["hello",42]])");
    for (auto _ : state) {
        // What the engine does for one script message: build the command and execute it; the
        // result is deferred to the next turn of the main loop, which delivers it.
        TSRInvokedUrlCommand command = TSRInvokedUrlCommand::commandFromJson(body);
        benchmark::DoNotOptimize(queue->execute(command));
        platform::runUntilIdle();
    }
    if (bridge.engine->scripts != static_cast<size_t>(state.iterations()))
        state.SkipWithError("not every command was answered");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DirectPath)->Unit(benchmark::kNanosecond)->UseRealTime();

// What limits the batch path: parsing the batch text, with the fast parser and the ordinary one.
void BM_ParseBatchFast(benchmark::State& state) {
    const std::string text = batchText(10000);
    for (auto _ : state) benchmark::DoNotOptimize(platform::parseJsonFast(text));
    state.SetItemsProcessed(10000 * state.iterations());
}
BENCHMARK(BM_ParseBatchFast)->Unit(benchmark::kMicrosecond);

void BM_ParseBatchOrdinary(benchmark::State& state) {
    const std::string text = batchText(10000);
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    state.SetItemsProcessed(10000 * state.iterations());
}
BENCHMARK(BM_ParseBatchOrdinary)->Unit(benchmark::kMicrosecond);

}  // namespace

TSR_REGISTER_PLUGIN(BenchPlugin)

int main(int argc, char** argv) {
    // One core: the background parse of big batches shares it with the main thread.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof(set), &set);
    platform::initMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
