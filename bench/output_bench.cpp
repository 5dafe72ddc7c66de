// Writing a table of 100,000 rows through the output system, to the text
// listing and to the HTML report.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "host/core/log.h"
#include "host/output/output_system.h"
#include "hostif/host_instance.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "support/host/host_access.h"
#include "support/host/host_access_output.h"

namespace {

void write_table(int rows) {
  void* root = nullptr;
  host_output_root(&root, 0);
  ObjectProperty mp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "manager", 7),
                         prop_out_object(), prop_int(PROP_MESSAGE_SET, 326)};
  object_send(root, nullptr, MSG_CREATE_OBJECT, 4, mp);
  void* manager = prop_get_pointer(mp[2]);
  ObjectProperty dp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "data", 4),
                         prop_out_object(), prop_string(PROP_NAME, host_text("ProbabilityEstimates", -1))};
  object_send(manager, nullptr, MSG_CREATE_OBJECT, 4, dp);
  void* data = prop_get_pointer(dp[2]);
  double left = 0, right = 0, surv = 0;
  int32_t n = 0;
  char kind[8] = {'i', 'n', 't', 'e', 'r', 'v', 'a', 'l'};
  const char* names[] = {"LeftBoundary", "RightBoundary", "SurvProb"};
  double* cells[] = {&left, &right, &surv};
  for (int c = 0; c < 3; ++c) {
    ObjectProperty p[] = {prop_int(PROP_DATA_TYPE, 5), prop_string(PROP_NAME, host_text(names[c], -1)),
                          prop_cell(cells[c])};
    object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, p);
  }
  ObjectProperty pi[] = {prop_int(PROP_DATA_TYPE, 3), prop_string(PROP_NAME, host_text("Count", -1)), prop_cell(&n)};
  object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, pi);
  ObjectProperty pc[] = {prop_int(PROP_DATA_TYPE, 6), prop_int(PROP_CHAR_LENGTH, 8),
                         prop_string(PROP_NAME, host_text("Kind", -1)), prop_cell(kind)};
  object_send(data, nullptr, MSG_DECLARE_COLUMN, 4, pc);
  object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr);
  ObjectProperty bp[] = {prop_out_object(0), prop_in_object(data),
                         prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.ProbabilityEstimates", -1))};
  object_send(manager, nullptr, MSG_BIND_TEMPLATE, 3, bp);
  for (int r = 0; r < rows; ++r) {
    left = r * 0.5;
    right = left + 0.5;
    surv = 1.0 - static_cast<double>(r) / rows;
    n = r;
    object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr);
  }
  object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr);
  ObjectProperty ep[] = {prop_in_object(prop_get_pointer(bp[0]))};
  object_send(manager, nullptr, MSG_EMIT, 1, ep);
  object_call_slot_b(manager, MSG_RELEASE, 0, nullptr);
}

struct BenchHost {
  HostInstance host{};
  RuntimeServices runtime{};
  BenchHost() {
    runtime.size = sizeof runtime;
    host.services[HOST_TABLE_RUNTIME] = &runtime;
    host.services[HOST_TABLE_TEXT] = const_cast<TextServices*>(halvex::text_services());
    host.services[HOST_TABLE_OUTPUT] = const_cast<OutputServices*>(halvex::output_services());
    module_globals_set(&host, nullptr);
  }
};

void BM_ListingTable100k(benchmark::State& state) {
  BenchHost h;
  for (auto _ : state) {
    std::ostringstream out;
    halvex::output_system_begin(out, nullptr);
    write_table(100000);
    halvex::output_system_end();
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(BM_ListingTable100k)->Unit(benchmark::kMillisecond);

void BM_HtmlTable100k(benchmark::State& state) {
  BenchHost h;
  std::string path = (std::filesystem::temp_directory_path() / "output_bench.html").string();
  for (auto _ : state) {
    std::ostringstream out;
    halvex::output_system_begin(out, path.c_str());
    write_table(100000);
    halvex::output_system_end();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_HtmlTable100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
