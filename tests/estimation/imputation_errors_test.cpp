// The imputation variances take the Greenwood-type term's expected counts
// from the estimator's events (its last EM pass on p) when they were kept
// for every interval below the last, and from a row pass of their own
// otherwise: both give the same variances to rounding, on the cosmesis data
// and on grid rows with right-censored and exact ones.
#include <cmath>
#include <vector>

#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

void ten_imputations(NpmleSettings* s) {
  s->imputation_on = 1;
  s->imputations = 10;
  s->seed = 977;
  s->max_iterations = 5000;
}

TEST(ImputationErrors, GreenwoodTermFromTheEventsEqualsItsOwnPass) {
  const std::vector<Obs> samples[] = {cosmesis_obs(-1), grid_rows(400)};
  for (const std::vector<Obs>& obs : samples) {
    Fit fit(obs, ten_imputations);
    ASSERT_EQ(fit.estimate_rc, 0);
    NpmleWorkArea* w = fit.inst->work;
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);  // the cells again
    MappedSample sample(w, &w->cells[0][0]);
    ASSERT_EQ(sample.map_rc, 0);
    ASSERT_EQ(sample.fit({}), 0);
    SampleEstimate& e = sample.e;
    ASSERT_EQ(e.converged, 1);
    ASSERT_NE(e.events, nullptr);
    const int32_t m = e.m;
    ASSERT_EQ(impute_standard_errors(w, &sample.ctx, &e), 0);
    const std::vector<double> from_events(e.imp_var, e.imp_var + m);
    // Without the events (none kept) the row pass gives the counts.
    double* events = e.events;
    e.events = nullptr;
    ASSERT_EQ(impute_standard_errors(w, &sample.ctx, &e), 0);
    e.events = events;
    int positive = 0;
    for (int32_t j = 0; j < m; ++j) {
      EXPECT_NEAR(from_events[j], e.imp_var[j], 1e-12 * std::fabs(e.imp_var[j])) << "interval " << j << " of " << m;
      positive += e.imp_var[j] > 0 ? 1 : 0;
    }
    EXPECT_GT(positive, m / 2);
  }
}

}  // namespace
}  // namespace npmle_test
