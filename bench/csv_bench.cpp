// Reading a CSV file of 10^6 interval rows ("lower,upper,g", as make_data.py
// writes them) into a data set, by thread count (the CPUCOUNT the host
// passes), and the splitting into fields alone.
#include <benchmark/benchmark.h>

#include <string>

#include "host/data/csv_reader.h"
#include "host/data/data_set.h"

namespace {

const std::string& interval_file() {
  static const std::string text = [] {
    std::string s = "lower,upper,g\n";
    unsigned x = 12345;
    for (int i = 0; i < 1000000; ++i) {
      x = x * 1103515245u + 12345u;
      const unsigned a = (x >> 8) % 1200, w = 50 + (x >> 20) % 100;
      const std::string lo = std::to_string(a / 100) + "." + std::to_string(a % 100);
      const std::string hi = std::to_string((a + w) / 100) + "." + std::to_string((a + w) % 100);
      const char* g = i % 2 ? "A" : "B";
      if (i % 20 == 0) s += lo + "," + lo + "," + g + "\n";
      else if (i % 7 == 0) s += lo + ",," + g + "\n";
      else s += lo + "," + hi + "," + g + "\n";
    }
    return s;
  }();
  return text;
}

void BM_CsvToDataSet(benchmark::State& state) {
  const std::string& text = interval_file();
  for (auto _ : state) {
    HostDataSet ds;
    std::string error;
    if (!halvex::data_set_from_text(&ds, "bench.csv", text, nullptr, "", &error, static_cast<int>(state.range(0))))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(ds.rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvToDataSet)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvSplit(benchmark::State& state) {
  const std::string& text = interval_file();
  for (auto _ : state) {
    halvex::CsvTable t;
    int line = 0;
    std::string error;
    halvex::parse_csv(text, &t, &line, &error, halvex::CsvSplit{static_cast<int>(state.range(0))});
    benchmark::DoNotOptimize(t.cells.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvSplit)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
