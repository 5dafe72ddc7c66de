// NPMLE of the cosmesis data (Finkelstein and Wolfe, 1985) against the
// reference values of tests/data/cosmesis-reference.md, computed by
// independent open-source implementations.
#include <cmath>

#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

struct RefInterval {
  double left, right, prob;
};
struct Reference {
  int treatment;  // -1 pooled
  double loglike;
  std::vector<RefInterval> intervals;
};

const std::vector<Reference>& references() {
  static const std::vector<Reference> refs = {
      {0,
       -58.060021953991,
       {{4, 5, 0.046346773993},
        {6, 7, 0.033363370935},
        {7, 8, 0.088667368063},
        {11, 12, 0.070752921792},
        {24, 25, 0.092645836585},
        {33, 34, 0.081785764903},
        {38, 40, 0.120879827354},
        {46, 48, 0.465558136376}}},
      {1,
       -65.636964907686,
       {{4, 5, 0.043282627700},
        {5, 8, 0.043282627700},
        {11, 12, 0.069205583357},
        {16, 17, 0.145397715252},
        {18, 19, 0.141094897747},
        {19, 20, 0.115745925714},
        {24, 25, 0.099865310740},
        {30, 31, 0.070881376545},
        {35, 36, 0.160831107450},
        {44, 48, 0.055206413898},
        {48, 60, 0.055206413898}}},
      {-1,
       -136.963803873851,
       {{4, 5, 0.044949096613},
        {6, 7, 0.022593076309},
        {7, 8, 0.056038288696},
        {11, 12, 0.079046057148},
        {16, 17, 0.060545559123},
        {18, 19, 0.021557453564},
        {19, 20, 0.144071672665},
        {24, 25, 0.049718796259},
        {30, 31, 0.091125704558},
        {38, 39, 0.126447077313},
        {46, 48, 0.186858178551},
        {48, 60, 0.117049039200}}},
  };
  return refs;
}

// Reference F at time t: the mass of the reference intervals ending by t.
double reference_cdf(const Reference& ref, double t) {
  double F = 0;
  for (const auto& r : ref.intervals)
    if (r.right <= t * (1 + 1e-9)) F += r.prob;
  return F;
}

// Log-likelihood of the fitted p, from the raw observations: S_i is the mass
// of the fitted intervals inside (lower, upper].
double loglike_of(const SampleEstimate& e, const std::vector<Obs>& obs) {
  double ll = 0;
  for (const Obs& o : obs) {
    double lo = o.code == CENSOR_LEFT ? -DBL_MAX : o.t1;
    double hi = o.code == CENSOR_RIGHT ? DBL_MAX : o.code == CENSOR_LEFT ? o.t1 : o.t2;
    double S = 0;
    for (int j = 0; j < e.m; ++j)
      if (e.left_ends[j] >= lo && e.right_ends[j] <= hi) S += e.prob[j];
    ll += o.weight * std::log(S);
  }
  return ll;
}

struct Case {
  const char* name;
  int use_em, use_icm;
  double tol;
  int maxiter;
  double surv_tol, ll_tol;
};

class CosmesisFit : public ::testing::TestWithParam<Case> {};

void check(const Case& c, const Reference& ref) {
  static Case current;
  current = c;
  Fit fit(cosmesis_obs(ref.treatment), [](NpmleSettings* s) {
    s->use_em = current.use_em;
    s->use_icm = current.use_icm;
    s->tol_loglike = current.tol;
    s->max_iterations = current.maxiter;
    s->imputation_on = 0;
  });
  ASSERT_NE(fit.inst, nullptr);
  ASSERT_EQ(fit.load_rc, 0);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  ASSERT_GT(e.m, 0);
  EXPECT_EQ(e.converged, 1) << fit.journal();
  EXPECT_EQ(e.kkt_ok, 1);
  for (int j = 0; j < e.m; ++j) {
    double t = e.right_ends[j];
    double F_ref = t == DBL_MAX ? 1.0 : reference_cdf(ref, t);
    EXPECT_NEAR(e.surv[j], 1 - F_ref, c.surv_tol)
        << "treatment " << ref.treatment << " interval [" << e.left_ends[j] << ", " << t << "]";
  }
  // Every reference interval is one of the fitted intervals (ends shifted inward).
  for (const auto& r : ref.intervals) {
    bool found = false;
    for (int j = 0; j < e.m; ++j)
      found |=
          std::fabs(e.left_ends[j] - r.left) < 1e-9 * r.left && std::fabs(e.right_ends[j] - r.right) < 1e-9 * r.right;
    EXPECT_TRUE(found) << r.left << ", " << r.right;
  }
  EXPECT_NEAR(loglike_of(e, cosmesis_obs(ref.treatment)), ref.loglike, c.ll_tol);
}

TEST_P(CosmesisFit, MatchesReference) {
  for (const auto& ref : references()) check(GetParam(), ref);
}

INSTANTIATE_TEST_SUITE_P(Methods, CosmesisFit,
                         ::testing::Values(Case{"EM", 1, 0, 1e-13, 100000, 1e-7, 1e-8},
                                           Case{"ICM", 0, 1, 1e-13, 100000, 1e-7, 1e-8},
                                           Case{"EMICM", 1, 1, 1e-13, 100000, 1e-7, 1e-8},
                                           Case{"EMICMDefaults", 1, 1, 1e-10, 500, 1e-6, 1e-6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace npmle_test
