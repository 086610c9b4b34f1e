// What the app sandbox costs: the path policy's check of one path (paid once per page-steered
// file access: a request of "/_app_file_", a file action), and opening and reading a small file on
// a thread confined with Landlock against a free one (paid by every file action on a worker).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/AppContainer.h"
#include "platform/AppSandbox.h"
#include "platform/Bundle.h"
#include "platform/GLibPtr.h"
#include "platform/Landlock.h"

namespace {

// A data container and a bundle in a temporary folder, removed at the end.
struct Folders {
    Folders() : root(g_dir_make_tmp("tsr-sandbox-bench-XXXXXX", nullptr)) {
        std::filesystem::create_directories(path() + "/App/www");
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(path() + "/App"));
        platform::AppContainer::setRoot(path() + "/data");
        std::filesystem::create_directories(path() + "/data/Documents/photos/2024");
        std::ofstream(file()) << std::string(4096, 'n');
    }
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(path(), ignored);
    }
    std::string path() const { return root.get(); }
    std::string file() const { return path() + "/data/Documents/photos/2024/beach.jpg"; }
    platform::GCharPtr root;
};

void BM_PolicyCheck(benchmark::State& state) {
    Folders folders;
    const std::string file = folders.file();
    platform::AppSandbox::setEnabled(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(platform::AppSandbox::mayRead(file, "bench"));
    platform::AppSandbox::setEnabled(true);
}
BENCHMARK(BM_PolicyCheck)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// The loop runs on a thread of its own, confined (1) or free (0).
void BM_ReadOnWorker(benchmark::State& state) {
    Folders folders;
    const std::string file = folders.file();
    const bool confine = state.range(0) != 0;
    if (confine && platform::LandlockRuleset::abiVersion() == 0) {
        state.SkipWithError("no Landlock here");
        return;
    }
    platform::LandlockRuleset ruleset({{folders.path() + "/data", platform::LandlockRuleset::Rights::ReadWrite}});
    std::thread worker([&] {
        if (confine && ruleset.restrictThisThread()) {
            state.SkipWithError("could not confine");
            return;
        }
        char buffer[4096];
        for (auto _ : state) {
            int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
            ::close(fd);
        }
    });
    worker.join();
}
BENCHMARK(BM_ReadOnWorker)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
