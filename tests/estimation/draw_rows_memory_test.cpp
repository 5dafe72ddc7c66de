// The imputations and the test's draws keep the sample's rows in a compact
// array and its ranges' records outside the instance pool (20 bytes a row
// and more, at 10^8-10^9 rows). Refused either, they draw from the row
// tables and the tree instead: the same variances and the same scores and
// covariance, with status 0 and no "Insufficient memory".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "estimation/homogeneity/homogeneity.h"
#include "estimation/replicate_draws.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

// Which request of huge_array is refused (-1: none), and how many came.
int64_t g_refuse = -1;
int64_t g_requests = 0;

bool refuse_one(size_t) { return g_requests++ == g_refuse; }

// Refuses request `refuse` of huge_array while it lives.
struct Refusing {
  explicit Refusing(int64_t refuse) {
    g_refuse = refuse;
    g_requests = 0;
    huge_array_refuses = refuse_one;
  }
  ~Refusing() { huge_array_refuses = nullptr; }
  Refusing(const Refusing&) = delete;
  Refusing& operator=(const Refusing&) = delete;
};

void imputations(NpmleSettings* s) {
  s->imputation_on = 1;
  s->imputations = 20;  // enough for the compact rows
  s->seed = 977;
  s->max_iterations = 5000;
}

// The imputation variances of the grid sample, request `refuse` refused.
std::vector<double> imputation_variances(int64_t refuse, int* rc, int64_t* requests) {
  Fit fit(grid_rows(300), imputations);
  EXPECT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  MappedSample sample(w, &w->cells[0][0]);
  EXPECT_EQ(sample.map_rc, 0);
  EXPECT_EQ(sample.fit({}), 0);
  Refusing refusing(refuse);
  *rc = impute_standard_errors(w, &sample.ctx, &sample.e);
  *requests = g_requests;
  if (*rc != 0 || sample.e.imp_var == nullptr) return {};
  return {sample.e.imp_var, sample.e.imp_var + sample.e.m};
}

void test_draws(NpmleSettings* s) {
  s->imputation_on = 0;
  s->test_draws = 20;
}

// The log-rank scores and covariance of the pooled two-group grid sample,
// request `refuse` refused.
std::vector<double> scores_and_covariance(int64_t refuse, int* rc, int64_t* requests) {
  Fit fit(grid_rows(300, 1, 1, 2), test_draws);
  EXPECT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  MappedSample sample(w, &w->pooled[0]);
  EXPECT_EQ(sample.map_rc, 0);
  EXPECT_EQ(sample.fit({}), 0);
  npmle_free(w, w->rng_impute);
  w->rng_impute = nullptr;
  StratumTestPart part{};
  Refusing refusing(refuse);
  *rc = compute_test_scores(w, &sample.ctx, &sample.e, &part, w->settings);
  *requests = g_requests;
  std::vector<double> out;
  if (*rc == 0 && part.scores != nullptr) {
    const int32_t n = w->settings->compared_count;
    out.assign(part.scores, part.scores + n);
    out.insert(out.end(), part.covariance, part.covariance + n * (n + 1) / 2);
  }
  npmle_free(w, part.scores);
  return out;
}

TEST(DrawRowsMemory, RefusedCompactRowsOrRecordsGiveTheSameDraws) {
  using Run = std::vector<double> (*)(int64_t, int*, int64_t*);
  const struct {
    const char* name;
    Run run;
  } runs[] = {{"imputations", imputation_variances}, {"test draws", scores_and_covariance}};
  for (const auto& r : runs) {
    int rc = -1;
    int64_t requests = 0;
    const std::vector<double> whole = r.run(-1, &rc, &requests);
    ASSERT_EQ(rc, 0) << r.name;
    ASSERT_FALSE(whole.empty()) << r.name;
    // The compact rows, then the ranges' records.
    ASSERT_EQ(requests, 2) << r.name;
    for (int64_t k = 0; k < requests; ++k) {
      const std::vector<double> got = r.run(k, &rc, &requests);
      EXPECT_EQ(rc, 0) << r.name << ", request " << k << " refused";
      EXPECT_EQ(got, whole) << r.name << ", request " << k << " refused";
    }
  }
}

}  // namespace
}  // namespace npmle_test
