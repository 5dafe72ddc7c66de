// NPMLE by EMICM (imputation off) on synthetic interval-censored data:
// Weibull event times, visits on a 0.01 grid, 5% exact times, two groups.
// The extension is loaded through the host's kernel like the procedure does.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "estimation/npmle_api.h"
#include "host/core/extension_kernel_impl.h"
#include "hostif/ext/vqrowstore.h"

namespace {

ExtensionHandle* load(const char16_t* name, size_t units) {
  ExtensionKernel* k = halvex::extension_kernel();
  return k->ops->load_extension(k, name, units, 0);
}

// Appends n synthetic observations to a fresh row container.
RowTable* make_rows(VqRowStore* s, int64_t n) {
  RowTableDesc d{48, 48, 0, 0, nullptr};
  RowTable* t = s->create_table(s, &d);
  std::mt19937_64 gen(20240601);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int64_t i = 0; i < n; ++i) {
    const int g = static_cast<int>(i & 1);
    const double scale = g ? 6.0 : 5.0, shape = 1.5;
    const double T = scale * std::pow(-std::log(1 - u(gen)), 1 / shape);
    ObservationRow r{};
    r.group = g;
    r.weight = 1;
    if (u(gen) < 0.05) {
      r.time1 = r.time2 = std::round(T * 100) / 100;
      r.censor = CENSOR_EXACT;
    } else {
      double last = 0, visit = 0;
      const double end = 12.0;
      while (visit < T && visit < end) {
        last = visit;
        visit = std::round((visit + 0.5 + u(gen)) * 100) / 100;
      }
      if (visit < T) {
        r.time1 = visit;
        r.time2 = DBL_MAX;
        r.censor = CENSOR_RIGHT;
      } else if (last == 0) {
        r.time1 = visit;
        r.censor = CENSOR_LEFT;
      } else {
        r.time1 = last;
        r.time2 = visit;
        r.censor = CENSOR_INTERVAL;
      }
    }
    *static_cast<ObservationRow*>(s->current_row(t)) = r;
    s->append(t, s->position(t), s->position(t));
  }
  s->finish(t);
  return t;
}

void BM_NpmleEmicm(benchmark::State& state) {
  auto* store = reinterpret_cast<VqRowStore*>(load(u"vqrowstore", 10));
  auto* ext = reinterpret_cast<NpmleExtension*>(load(u"vqnpmle", 7));
  if (store == nullptr || ext == nullptr) {
    state.SkipWithError("extensions not found");
    return;
  }
  RowTable* rows = make_rows(store, state.range(0));
  NpmleSettings s{};
  s.use_defaults = 1;
  s.rows = rows;
  NpmleInstance* inst = ext->instance_create(&s);
  NpmleSettings cur;
  inst->get_settings(inst, &cur);
  cur.imputation_on = 0;
  for (auto _ : state) {
    inst->reset(inst, &cur);
    inst->load_observations(inst);
    inst->estimate(inst, inst->results);
  }
  state.counters["intervals0"] = inst->results->estimates ? inst->results->estimates[0].m : 0;
  state.counters["iterations0"] = inst->results->estimates ? inst->results->estimates[0].iterations : 0;
  inst->destroy(inst);
  store->release_table(&rows);
}
BENCHMARK(BM_NpmleEmicm)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
