// web::Url::parse against libcurl's URL API (curl_url_set with
// CURLU_NON_SUPPORT_SCHEME) over the same corpus, in one run; prints the
// time per URL of each and their ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "url_corpus.h"
#include "web/url.h"

namespace {

// Built on the first call and then kept, so the benchmarks and the ratio lines share one list and
// one count.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> CORPUS = velto_bench::url_corpus();
  return CORPUS;
}

// The rate flag yields URLs per second over all iterations, and the invert flag turns that into
// seconds per URL. For 10,000 URLs in 5 ms the rate is 2,000,000 per second, shown as 500 ns.
void set_per_url_counters(benchmark::State& state) {
  const auto urls = static_cast<double>(corpus().size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
  state.counters["per_url"] = benchmark::Counter(
      urls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WebUrlParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& input : corpus()) {
      auto url = web::Url::parse(input);
      // Makes the result count as used, so the compiler cannot drop the parse.
      benchmark::DoNotOptimize(url);
    }
  }
  set_per_url_counters(state);
}
BENCHMARK(BM_WebUrlParse)->Unit(benchmark::kMillisecond);

void BM_CurlUrlSet(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& input : corpus()) {
      // A new handle for each URL puts its allocation and release inside the measured cost and
      // keeps state from passing between inputs.
      CURLU* url = curl_url();
      CURLUcode rc = curl_url_set(url, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      benchmark::DoNotOptimize(rc);
      curl_url_cleanup(url);
    }
  }
  set_per_url_counters(state);
}
BENCHMARK(BM_CurlUrlSet)->Unit(benchmark::kMillisecond);

// Parsing and then reading the whole address back.
void BM_WebUrlParseHref(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& input : corpus()) {
      auto url = web::Url::parse(input);
      // A rejected input adds only its parse time, as in BM_CurlUrlSetGet.
      if (url) {
        auto href = url->href();
        benchmark::DoNotOptimize(href);
      }
    }
  }
  set_per_url_counters(state);
}
BENCHMARK(BM_WebUrlParseHref)->Unit(benchmark::kMillisecond);

void BM_CurlUrlSetGet(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& input : corpus()) {
      CURLU* url = curl_url();
      if (curl_url_set(url, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* href = nullptr;
        // curl_url_get() allocates the string, so the caller has to release it with curl_free().
        if (curl_url_get(url, CURLUPART_URL, &href, 0) == CURLUE_OK) curl_free(href);
      }
      curl_url_cleanup(url);
    }
  }
  set_per_url_counters(state);
}
BENCHMARK(BM_CurlUrlSetGet)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of each benchmark (the median when there are
// repetitions) for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A failed run stores no time, so print_ratio() leaves its line out.
      if (run.error_occurred) continue;
      // The run name carries no aggregate suffix, so a median and its single runs share one key.
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        // With repetitions each run overwrites the one before; time_of() then prefers the median.
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }
  void print_ratio(const std::string& ours, const std::string& curl) const {
    const auto a = time_of(ours);
    const auto b = time_of(curl);
    // Zero means the benchmark did not run, for example because a filter excluded it. Leaving here
    // also avoids dividing by zero.
    if (a <= 0 || b <= 0) return;
    const double urls = static_cast<double>(corpus().size());
    // Adjusted times are in the benchmark's unit (milliseconds).
    std::printf("%s %.1f ns/URL, %s %.1f ns/URL, ratio %.2f over %zu URLs\n", ours.c_str(),
                a * 1e6 / urls, curl.c_str(), b * 1e6 / urls, a / b, corpus().size());
  }

 private:
  // Looks for a median first, then a single run, and returns 0 when neither was recorded.
  double time_of(const std::string& name) const {
    if (const auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (const auto it = times_.find(name); it != times_.end()) return it->second;
    return 0;
  }

  std::map<std::string, double> medians_;

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first curl call, with the matching cleanup after the last.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These strings must equal the registered function names. After a rename the lookup gives 0 and
  // the ratio line silently disappears.
  reporter.print_ratio("BM_WebUrlParse", "BM_CurlUrlSet");
  reporter.print_ratio("BM_WebUrlParseHref", "BM_CurlUrlSetGet");
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
