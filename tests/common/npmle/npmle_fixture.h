// Test helpers for the estimation extension: the host's kernel, an instance
// over ObservationRows built in the test, and the cosmesis data.
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "public/npmle_api.h"
#include "estimation/npmle_internal.h"
#include "host/core/extension_kernel_impl.h"
#include "hostif/ext/vqreport.h"
#include "hostif/ext/vqrowstore.h"
#include "tests/common/test_host.h"
#include "tests/common/cosmesis_data.h"

namespace npmle_test {

struct Obs {
  double t1, t2;
  int stratum, group;
  double weight;
  int code;
};

inline Obs exact(double t, int g = 0, double w = 1) { return {t, t, 0, g, w, CENSOR_EXACT}; }
inline Obs right(double t, int g = 0, double w = 1) { return {t, DBL_MAX, 0, g, w, CENSOR_RIGHT}; }
inline Obs left(double t, int g = 0, double w = 1) { return {t, 0, 0, g, w, CENSOR_LEFT}; }
inline Obs interval(double a, double b, int g = 0, double w = 1) { return {a, b, 0, g, w, CENSOR_INTERVAL}; }

ExtensionHandle* load(const char16_t* name);

// An instance of vqnpmle over a row container of the given observations.
class Fit {
 public:
  explicit Fit(const std::vector<Obs>& obs, void (*tune)(NpmleSettings*) = nullptr);
  ~Fit();
  NpmleExtension* ext = nullptr;
  NpmleInstance* inst = nullptr;
  VqRowStore* store = nullptr;
  RowTable* rows = nullptr;
  int load_rc = -9, estimate_rc = -9;
  int worst() const {
    int32_t s = -1;
    inst->get_status(inst, &s);
    return s;
  }
  const SampleEstimate& est(int k = 0) const { return inst->results->estimates[k]; }
  // Journal text so far.
  std::string journal() const;
};

// Marsaglia's xorshift64 (13, 7, 17): the tests' own deterministic stream.
struct Xorshift {
  uint64_t x;
  uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  // A fraction in [0, 1) on a grid of 10^-6.
  double fraction() { return static_cast<double>(next() % 1000000) / 1e6; }
};

// Interval-censored rows on a 0.01 grid, deterministic: every 20th exact,
// else every 9th right-censored, every 11th left-censored; each row given
// `weight`, put `repeat` times, its group i % groups and its stratum
// (i / groups) % strata.
std::vector<Obs> grid_rows(int n, double weight = 1, int repeat = 1, int groups = 1, int strata = 1);

// The cosmesis data: (lower, upper, treatment) with upper < 0 for none.
using censurv_test::CosmesisRow;
using censurv_test::read_cosmesis;
std::vector<Obs> cosmesis_obs(int treatment);  // -1: pooled

// The sample of `*table` (a cell or pooled table of a loaded instance) with
// its Turnbull intervals and each row's range, as the estimate builds them;
// its tables and its estimate's blocks and history are released with it.
struct MappedSample {
  NpmleWorkArea* w;
  RowTable** table;
  SampleContext ctx{};
  RowTable* intervals = nullptr;
  int map_rc = -1;  // of map_rows_to_intervals; -1 without intervals
  SampleEstimate e{};

  MappedSample(NpmleWorkArea* work, RowTable** t) : w(work), table(t) {
    ctx.sample_rows = build_sample_rows(w, *table);
    intervals = build_turnbull_intervals(w, *table, ctx.sample_rows);
    if (intervals != nullptr) map_rc = map_rows_to_intervals(w, *table, intervals, &ctx);
  }
  MappedSample(const MappedSample&) = delete;
  MappedSample& operator=(const MappedSample&) = delete;
  // Fits the sample into `e` without its notes; estimate_npmle's status.
  int fit(SampleFitOptions options) {
    options.note_icm_too_few = false;
    options.note_outcome = false;
    return estimate_npmle(w, &ctx, intervals, &e, options);
  }
  ~MappedSample() {
    free_sample_estimate_blocks(w, &e);
    if (e.history != nullptr) w->report->drop_table(w->factory, &e.history);
    release_sample_tables(w, table, &ctx.sample_rows, &intervals, &ctx);
  }
};

}  // namespace npmle_test
