// The application scheme handler serving a 10 KB script and a 5 MB file (as plain data and as
// media, which is memory-mapped), side by side with a plain read loop over the same files.
// Both sides touch every page of the data, as a web view taking the body would.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TSRURLSchemeHandler.h"
#include "TSRViewController.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/sim/SimDevice.h"

using namespace platform;

namespace {

// Reads one byte in every 4096, starting at offset 0, and returns their sum so the callers have a
// value that depends on the reads. For the 10 KB script it reads offsets 0, 4096 and 8192; with a
// size of 0 the data pointer is not read at all.
size_t touchPages(const char* data, size_t size) {
    size_t sum = 0;
    for (size_t i = 0; i < size; i += 4096) sum += static_cast<unsigned char>(data[i]);
    return sum;
}

// A task that only takes the body, like a web view does.
class CountingTask : public URLSchemeTask {
public:
    explicit CountingTask(UrlRequest request) : request_(std::move(request)) {}
    const UrlRequest& request() const override { return request_; }
    void didReceiveResponse(const UrlResponse& response) override { status = response.statusCode; }
    // Adds to the totals instead of setting them, so a body handed over in several pieces still
    // counts in full.
    void didReceiveData(std::string data) override {
        length += data.size();
        checksum += touchPages(data.data(), data.size());
    }
    // The pointer belongs to the GBytes and is used only during this call, so no reference is
    // taken. If the bytes are a mapped file, the reads in touchPages bring its pages in.
    void didReceiveBytes(GBytes* bytes) override {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        length += size;
        checksum += touchPages(data, size);
    }
    void didFinish() override {}
    void didFailWithError(const std::string&) override {}
    // Stays 0 until a response arrives, so a task that fails without one is caught by the check
    // for 200 in schemeHandler.
    int status = 0;
    size_t length = 0;
    size_t checksum = 0;

private:
    UrlRequest request_;
};

struct Fixture {
    std::string root;
    std::shared_ptr<SimDevice> device = std::make_shared<SimDevice>();
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<TSRURLSchemeHandler> handler;
    std::shared_ptr<WebView> webView;

    Fixture() {
        // g_mkdtemp writes the final name into the buffer it is given, so the template has to be a
        // mutable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessaro-bench-XXXXXX").string();
        root = g_mkdtemp(tmpl.data());
        std::filesystem::create_directories(root + "/www");
        write("www/index.html", std::string(512, 'i'));
        write("www/small.js", std::string(10 * 1024, 's'));
        write("www/big.bin", std::string(5 * 1024 * 1024, 'b'));
        write("www/big.mp4", std::string(5 * 1024 * 1024, 'm'));
        Bundle::setMainBundle(Bundle::bundleWithPath(root));
        Device::setCurrent(device);
        vc = TSRViewController::create();
        vc->setAppScheme("app");
        vc->setStartPage("index.html");
        handler = std::make_shared<TSRURLSchemeHandler>(vc);
        webView = device->createWebView({0, 0, 390, 844}, nullptr);
    }
    ~Fixture() {
        // With an error_code, a failed removal is reported instead of thrown; an exception leaving
        // a destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void write(const std::string& relative, const std::string& content) {
        // The temporary stream closes at the end of this statement, so the file is written out
        // before the next step.
        std::ofstream(root + "/" + relative, std::ios::binary) << content;
    }
};

// Built on the first call and then shared. Both benchmark functions call it ahead of their loop,
// so writing the files is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void schemeHandler(benchmark::State& state, const std::string& file) {
    auto& f = fixture();
    UrlRequest request(*Url::parse("app://localhost/" + file));
    size_t bytes = 0;
    for (auto _ : state) {
        // A new task for each pass, because length and checksum accumulate; a reused one would
        // count earlier bodies again.
        auto task = std::make_shared<CountingTask>(request);
        f.handler->startURLSchemeTask(*f.webView, task);
        if (task->status != 200) state.SkipWithError("not served");
        bytes += task->length;
        benchmark::DoNotOptimize(task->checksum);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void plainRead(benchmark::State& state, const std::string& file) {
    const std::string path = fixture().root + "/www/" + file;
    size_t bytes = 0;
    for (auto _ : state) {
        gchar* contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) state.SkipWithError("unreadable");
        // Frees the buffer at the end of each pass, so the timed loop includes the release as well
        // as the read.
        GCharPtr owned(contents);
        bytes += length;
        benchmark::DoNotOptimize(touchPages(contents, length));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    initMainThread();
    // Registers the two sides of each file next to each other. The library keeps its own copy of
    // the name and of file, which end with the loop pass.
    for (const std::string file : {"small.js", "big.bin", "big.mp4"}) {
        benchmark::RegisterBenchmark(("SchemeHandler/" + file).c_str(), schemeHandler, file);
        benchmark::RegisterBenchmark(("PlainRead/" + file).c_str(), plainRead, file);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
