// Allow-list decisions per second for a 50-entry list with mixed wildcards.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TSRAllowList.h"
#include "platform/Url.h"

namespace {

// The loop covers i = 0 to 48, so each of the seven shapes appears seven times, and the entry
// pushed after it makes fifty.
std::vector<std::string> fiftyEntries() {
    std::vector<std::string> entries;
    for (int i = 0; i < 49; ++i) {
        std::string n = std::to_string(i);
        switch (i % 7) {
            case 0: entries.push_back("https://api" + n + ".example.com/*"); break;
            case 1: entries.push_back("*.cdn" + n + ".example.net"); break;
            case 2: entries.push_back("https://static" + n + ".example.org/assets/*"); break;
            case 3: entries.push_back("http://host" + n + ".example.com:8080/app/*/index.html"); break;
            case 4: entries.push_back("mailer" + n + ".example.io/*.json"); break;
            case 5: entries.push_back("https://*.svc" + n + ".example.com/v1/*"); break;
            // A letter sets these apart instead of the number: i = 6 gives telg:*, and i = 27
            // gives 27 % 26 = 1, so telb:*.
            default: entries.push_back("tel" + std::string(1, static_cast<char>('a' + i % 26)) + ":*"); break;
        }
    }
    // BM_MatchesLastEntry relies on this entry staying last: its host fills the first wildcard
    // with eu.west, and its path fills the others with v2 and items.json.
    entries.push_back("https://*.last.example.com/app/*/data/*");
    return entries;
}

// The text must be a valid URL, because the result is dereferenced at once.
platform::Url parse(const char* text) { return *platform::Url::parse(text); }

// The list is built and the decision checked once before timing starts. On a mismatch
// SkipWithError keeps the loop from running, so the benchmark reports an error instead of a
// figure.
void run(benchmark::State& state, const platform::Url& url, bool expected) {
    TSRAllowList list(fiftyEntries());
    if (list.URLIsAllowed(url, false) != expected) state.SkipWithError("unexpected decision");
    for (auto _ : state) benchmark::DoNotOptimize(list.URLIsAllowed(url, false));
    state.SetItemsProcessed(state.iterations());
}

void BM_MatchesLastEntry(benchmark::State& state) {
    run(state, parse("https://eu.west.last.example.com/app/v2/data/items.json?page=3"), true);
}
BENCHMARK(BM_MatchesLastEntry);

void BM_MatchesNoEntry(benchmark::State& state) {
    run(state, parse("https://www.unknown-site.com/some/longer/path/to/a/page.html"), false);
}
BENCHMARK(BM_MatchesNoEntry);

void BM_MatchesFirstEntry(benchmark::State& state) {
    run(state, parse("https://api0.example.com/users/42"), true);
}
BENCHMARK(BM_MatchesFirstEntry);

// Same as the no-match case with every scheme permitted, so web URLs also take the any-scheme step.
void BM_MatchesNoEntryAllSchemes(benchmark::State& state) {
    TSRAllowList list(fiftyEntries());
    // This 51st entry names another host, so the URL below still matches nothing.
    list.addAllowListEntry("*://never.example.com/x");
    auto url = parse("https://www.unknown-site.com/some/longer/path/to/a/page.html");
    for (auto _ : state) benchmark::DoNotOptimize(list.URLIsAllowed(url, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchesNoEntryAllSchemes);

// Parsing included, as when a navigation arrives as text.
void BM_ParseAndMatchNoEntry(benchmark::State& state) {
    // Same list and URL as BM_MatchesNoEntry, so the gap between the two figures is roughly the
    // cost of parsing.
    TSRAllowList list(fiftyEntries());
    const std::string text = "https://www.unknown-site.com/some/longer/path/to/a/page.html";
    for (auto _ : state) {
        auto url = platform::Url::parse(text);
        benchmark::DoNotOptimize(list.URLIsAllowed(*url, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndMatchNoEntry);

}  // namespace

BENCHMARK_MAIN();
