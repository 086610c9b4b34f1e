// Throughput of the file plug-in's whole-file reads and writes, from the action to the callback
// script handed to the web view, side by side with coreutils doing the same work on the same file:
// `base64 -w 0 FILE` for the reads (output to /dev/null, and read back into memory) and `dd` for the
// write.
// After the runs, the ratios (file plug-in time / tool time) are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "TSRCommandQueue.h"
#include "TSRConfigParser.h"
#include "TSRFile.h"
#include "TSRViewController.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/AppContainer.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Memory.h"

extern char** environ;

namespace {

// A web view that takes the scripts and only measures them.
class CountingEngine : public TSRWebViewEngineProtocol {
public:
    std::shared_ptr<platform::WebView> engineWebView() const override { return nullptr; }
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override {
        lastSize = script.size();
        if (completion) completion(Json(), std::nullopt);
    }
    size_t lastSize = 0;
};

struct Setup {
    std::string dir;
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<CountingEngine> engine;
    std::map<int64_t, std::string> files;  // size -> device path
    int nextId = 0;

    Setup() {
        platform::initMainThread();
        platform::setLogSink([](std::string_view) {});
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessaro-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        std::filesystem::create_directories(dir + "/bundle");
        std::ofstream(dir + "/bundle/config.xml")
            << "<widget><feature name=\"File\"><param name=\"ios-package\" value=\"TSRFile\"/></feature></widget>";
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(dir + "/bundle"));
        platform::AppContainer::setRoot(dir + "/container");
        TSRConfigParser parser;
        parser.parseFile(dir + "/bundle/config.xml");
        vc = TSRViewController::create();
        engine = std::make_shared<CountingEngine>();
        vc->setWebViewEngine(engine);
        vc->applyConfiguration(parser);
        vc->getCommandInstance("File");
    }
    ~Setup() {
        vc->tearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A file of random bytes in the documents directory.
    const std::string& file(int64_t size) {
        auto it = files.find(size);
        if (it != files.end()) return it->second;
        std::string path = platform::AppContainer::documentsPath() + "/data-" + std::to_string(size) + ".bin";
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        std::mt19937_64 random(42);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
        return files[size] = path;
    }

    void run(Json arguments, const std::string& action) {
        vc->commandQueue()->execute(
            TSRInvokedUrlCommand(std::move(arguments), "File" + std::to_string(++nextId), "File", action));
        platform::runUntilIdle();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

std::string urlOf(const std::string& path) {
    return "tsrfile://localhost/persistent/" + std::filesystem::path(path).filename().string();
}

// Runs a program with stdout to /dev/null and waits for it.
void spawn(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Runs a program and reads its stdout into memory, as the page's answer has to be held.
std::string spawnCapture(const std::vector<std::string>& argv, size_t expected) {
    std::string out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out.resize(expected + 1);
    size_t got = 0;
    while (started) {
        if (got == out.size()) out.resize(out.size() * 2);
        ssize_t n = read(fds[0], out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    close(fds[0]);
    if (started) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return out;
}

void BM_ReadAsArrayBuffer(benchmark::State& state) {
    auto& s = setup();
    const std::string url = urlOf(s.file(state.range(0)));
    for (auto _ : state) s.run({url, 0, -1}, "readAsArrayBuffer");
    if (s.engine->lastSize < static_cast<size_t>(state.range(0)) * 4 / 3) state.SkipWithError("no full answer");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReadAsDataURL(benchmark::State& state) {
    auto& s = setup();
    const std::string url = urlOf(s.file(state.range(0)));
    for (auto _ : state) s.run({url, 0, -1}, "readAsDataURL");
    if (s.engine->lastSize < static_cast<size_t>(state.range(0)) * 4 / 3) state.SkipWithError("no full answer");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CoreutilsBase64(benchmark::State& state) {
    const std::string path = setup().file(state.range(0));
    for (auto _ : state) spawn({"base64", "-w", "0", path});
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same with the text read back into memory, where the plug-in's answer has to be.
void BM_CoreutilsBase64Captured(benchmark::State& state) {
    const std::string path = setup().file(state.range(0));
    const size_t expected = static_cast<size_t>((state.range(0) + 2) / 3 * 4);
    for (auto _ : state) {
        std::string text = spawnCapture({"base64", "-w", "0", path}, expected);
        if (text.size() != expected) state.SkipWithError("base64 gave a different length");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The data arrive decoded, as the bridge hands an ArrayBuffer argument to the action: in fresh
// memory allocated the way the bridge's decoder allocates it (large buffers with the huge-page
// advice; on a VM with shadow paging, the kernel copying out of fresh 4 KB pages costs several
// times the write itself).
void BM_WriteArrayBuffer(benchmark::State& state) {
    auto& s = setup();
    const std::string& source = s.file(state.range(0));
    std::ifstream in(source, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<TSRInvokedUrlCommand> command;
    for (auto _ : state) {
        state.PauseTiming();  // the bridge built the command before the action runs, and frees it after
        command.reset();
        std::vector<uint8_t> data;
        platform::reserveLargeBytes(data, bytes.size());
        data.assign(bytes.begin(), bytes.end());
        command = std::make_unique<TSRInvokedUrlCommand>(
            Json::array({"tsrfile://localhost/persistent/written.bin", Json::binary(std::move(data)), 0}), "FileW",
            "File", "write");
        state.ResumeTiming();
        s.vc->commandQueue()->execute(*command);
        platform::runUntilIdle();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same command again and again: its data stay in memory already touched, as dd's buffer does.
void BM_WriteArrayBufferWarm(benchmark::State& state) {
    auto& s = setup();
    const std::string& source = s.file(state.range(0));
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TSRInvokedUrlCommand command(
        Json::array({"tsrfile://localhost/persistent/written.bin", Json::binary(std::move(bytes)), 0}), "FileW",
        "File", "write");
    for (auto _ : state) {
        s.vc->commandQueue()->execute(command);
        platform::runUntilIdle();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same, with the base64 text the page sends decoded on the way (the whole bridge leg).
void BM_WriteArrayBufferFromBridge(benchmark::State& state) {
    auto& s = setup();
    const std::string& source = s.file(state.range(0));
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string data = platform::base64Encode(bytes);
    std::unique_ptr<TSRInvokedUrlCommand> command;
    for (auto _ : state) {
        state.PauseTiming();  // the page's message as the web view delivers it
        command.reset();
        Json entry = Json::array({"FileW", "File", "write",
                                  Json::array({"tsrfile://localhost/persistent/written.bin",
                                               Json{{"TSRType", "ArrayBuffer"}, {"data", data}}, 0})});
        state.ResumeTiming();
        command = std::make_unique<TSRInvokedUrlCommand>(TSRInvokedUrlCommand::commandFromJson(std::move(entry)));
        s.vc->commandQueue()->execute(*command);
        platform::runUntilIdle();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DdWrite(benchmark::State& state) {
    const std::string& source = setup().file(state.range(0));
    const std::string target = std::filesystem::path(source).parent_path().string() + "/dd-written.bin";
    for (auto _ : state) spawn({"dd", "if=" + source, "of=" + target, "bs=1M", "status=none"});
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kMB = 1 << 20;
BENCHMARK(BM_ReadAsArrayBuffer)->Arg(kMB)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAsDataURL)->Arg(kMB)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreutilsBase64)->Arg(kMB)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreutilsBase64Captured)->Arg(kMB)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteArrayBuffer)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteArrayBufferWarm)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteArrayBufferFromBridge)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdWrite)->Arg(64 * kMB)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table, then each plug-in figure against its tool.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark.
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration && !medians_.count(run.benchmark_name()))
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::string name = run.benchmark_name();
                name.resize(name.size() - std::string("_median").size());
                times_[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {"BM_ReadAsArrayBuffer/1048576", "BM_CoreutilsBase64/1048576"},
            {"BM_ReadAsArrayBuffer/67108864", "BM_CoreutilsBase64/67108864"},
            {"BM_ReadAsDataURL/1048576", "BM_CoreutilsBase64/1048576"},
            {"BM_ReadAsDataURL/67108864", "BM_CoreutilsBase64/67108864"},
            {"BM_ReadAsArrayBuffer/1048576", "BM_CoreutilsBase64Captured/1048576"},
            {"BM_ReadAsArrayBuffer/67108864", "BM_CoreutilsBase64Captured/67108864"},
            {"BM_ReadAsDataURL/1048576", "BM_CoreutilsBase64Captured/1048576"},
            {"BM_ReadAsDataURL/67108864", "BM_CoreutilsBase64Captured/67108864"},
            {"BM_WriteArrayBuffer/67108864", "BM_DdWrite/67108864"},
            {"BM_WriteArrayBufferWarm/67108864", "BM_DdWrite/67108864"},
            {"BM_WriteArrayBufferFromBridge/67108864", "BM_DdWrite/67108864"},
        };
        std::printf("\n%-40s %-40s %8s\n", "file plug-in", "tool", "ratio");
        for (const auto& [ours, tool] : pairs) {
            auto a = times_.find(ours + "/real_time"), b = times_.find(tool + "/real_time");
            if (a == times_.end() || b == times_.end()) continue;
            std::printf("%-40s %-40s %8.2f\n", ours.c_str(), tool.c_str(), a->second / b->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
