// Spline knots and bases, and polynomial terms: knot vectors worked out by
// hand, B-spline values against the Cox-de Boor recursion written out here,
// truncated-power and natural-spline columns against their textbook formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/constructed/spline_knots.h"
#include "design/records/effect_spec.h"
#include "support/host/host_access.h"
#include "hostif/missing_value.h"
#include "tests/common/test_host.h"

namespace {

SplineOptions options(int method, int degree, int knots) {
  SplineOptions o{};
  o.knot_method = static_cast<uint8_t>(method);
  o.basis = 1;
  o.boundary_mode = 2;
  o.degree = degree;
  o.knot_count = knots;
  o.lower = o.upper = ordinary_missing();
  return o;
}

// Sorted values held in memory.
struct Memory {
  std::vector<std::vector<double>> records;
  static int read(void* datum, int64_t i, double* r) {
    auto* m = static_cast<Memory*>(datum);
    if (i < 0 || i >= static_cast<int64_t>(m->records.size())) return 1;
    for (size_t k = 0; k < m->records[static_cast<size_t>(i)].size(); ++k) r[k] = m->records[static_cast<size_t>(i)][k];
    return 0;
  }
};

TEST(SplineKnots, EquallySpacedCubicVectorExtendsBeyondTheData) {
  SplineOptions o = options(1, 3, 4);
  std::vector<double> t(12);
  ASSERT_EQ(spline_bspline_knots(o, 0, 10, nullptr, 0, t.data()), 10);
  const double want[10] = {-4, -2, 0, 2, 4, 6, 8, 10, 12, 14};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(t[static_cast<size_t>(i)], want[i], 1e-9) << i;
  EXPECT_LT(t[2], 0.0);  // the edges lie just outside the data range
  EXPECT_GT(t[7], 10.0);
  EXPECT_EQ(spline_member_columns(o, 10), 8);
  // Repeated boundary knots: three copies at each edge.
  o.repeated_boundary = 1;
  ASSERT_EQ(spline_bspline_knots(o, 0, 10, nullptr, 0, t.data()), 10);
  EXPECT_EQ(t[0], t[2]);
  EXPECT_EQ(t[7], t[9]);
  // Given boundary knots beyond the edges are spread from the boundary to the edge.
  o.repeated_boundary = 0;
  o.lower = -6;
  o.upper = 20;
  ASSERT_EQ(spline_bspline_knots(o, 0, 10, nullptr, 0, t.data()), 10);
  EXPECT_NEAR(t[0], -6, 1e-12);
  EXPECT_NEAR(t[1], -3, 1e-9);
  EXPECT_NEAR(t[9], 20, 1e-12);
  EXPECT_NEAR(t[8], 15, 1e-9);
}

TEST(SplineKnots, ListedFractionsAndOutOfRangeLists) {
  SplineOptions o = options(4, 3, 2);
  double fractions[2] = {0.25, 0.5};
  o.knot_list = fractions;
  double k[2];
  ASSERT_EQ(spline_interior_knots(o, 2, 6, nullptr, 0, 2, k), 0);
  EXPECT_EQ(k[0], 3.0);
  EXPECT_EQ(k[1], 4.0);
  double listed[2] = {1, 5};  // 1 lies below the data minimum 2
  o.knot_method = 3;
  o.knot_list = listed;
  EXPECT_EQ(spline_interior_knots(o, 2, 6, nullptr, 0, 2, k), 1);
  EXPECT_EQ(spline_bspline_knots(o, 2, 6, nullptr, 0, std::vector<double>(10).data()), -2);
  // A full vector must cover the data: entry d at or below lo, entry n-g-1 at or above hi.
  double full[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  o = options(6, 3, 8);
  o.knot_list = full;
  std::vector<double> t(8);
  EXPECT_EQ(spline_bspline_knots(o, 3, 4, nullptr, 0, t.data()), 8);
  EXPECT_EQ(spline_bspline_knots(o, 3.5, 4, nullptr, 0, t.data()), -1);  // first interior knot 3 below the data
}

TEST(SplineKnots, PercentilesOfSortedValues) {
  struct Case {
    int n;
    std::vector<double> want;
  };
  // Values 1..8: p = 2, 4, 6 exact -> midpoints; 1..7: p = 1.75, 3.5, 5.25 -> next values.
  const Case cases[] = {{8, {2.5, 4.5, 6.5}}, {7, {2, 4, 6}}};
  for (const Case& c : cases) {
    Memory m;
    for (int i = 1; i <= c.n; ++i) m.records.push_back({double(i)});
    SortedValueSource s{&m, &Memory::read, 0};
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(spline_percentile_knot(s, i, 3, c.n), c.want[static_cast<size_t>(i - 1)]);
  }
  // With frequencies the knots equal those of the data with every value
  // repeated: (1, 1, 2, 3) gives, for k = 1, p = 2 exact -> (1 + 2) / 2, and
  // for k = 3 the knots 1, (1 + 2) / 2 -> p = 1, 2, 3 exact -> 1, 1.5, 2.5.
  Memory f;
  f.records = {{1, 2}, {2, 1}, {3, 1}};
  SortedValueSource s{&f, &Memory::read, 1};
  Memory e;
  e.records = {{1}, {1}, {2}, {3}};
  SortedValueSource expanded{&e, &Memory::read, 0};
  EXPECT_EQ(spline_percentile_knot(s, 1, 1, 4), 1.5);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(spline_percentile_knot(s, i, 3, 4), spline_percentile_knot(expanded, i, 3, 4)) << i;
  EXPECT_EQ(spline_percentile_knot(s, 3, 3, 4), 2.5);
}

// Cox-de Boor recursion, written out independently of the design library.
double cox_de_boor(const std::vector<double>& t, int i, int k, double x) {
  if (k == 0) return (t[static_cast<size_t>(i)] <= x && x < t[static_cast<size_t>(i + 1)]) ? 1.0 : 0.0;
  double v = 0;
  const double a = t[static_cast<size_t>(i + k)] - t[static_cast<size_t>(i)];
  const double b = t[static_cast<size_t>(i + k + 1)] - t[static_cast<size_t>(i + 1)];
  if (a > 0) v += (x - t[static_cast<size_t>(i)]) / a * cox_de_boor(t, i, k - 1, x);
  if (b > 0) v += (t[static_cast<size_t>(i + k + 1)] - x) / b * cox_de_boor(t, i + 1, k - 1, x);
  return v;
}

// One spline record of one member over the given knots, ready to evaluate.
struct SplineWorld {
  SplineOptions o;
  std::vector<double> knots, work, buffer;
  int32_t member[1] = {0};
  int32_t count[1];
  double* vectors[1];
  double value[1] = {0};
  ModelDesign d{};
  LevelContext c{};
  ConstructedEffect ce{};
  SplineWorld(const SplineOptions& options, std::vector<double> t) : o(options), knots(std::move(t)) {
    count[0] = static_cast<int32_t>(knots.size());
    vectors[0] = knots.data();
    o.knots_per_variable = count;
    o.knot_vectors = vectors;
    o.columns_per_variable = spline_member_columns(o, count[0]);
    work.assign(static_cast<size_t>(3 * o.degree + 1), 0);
    o.work = work.data();
    buffer.assign(static_cast<size_t>(o.columns_per_variable), 0);
    ce.type = 3;
    ce.spline = &o;
    ce.continuous_count = 1;
    ce.continuous = member;
    ce.buffer = buffer.data();
    ce.value_count = o.columns_per_variable;
    d.constructed = &ce;
    d.constructed_count = 1;
    c.design = &d;
    c.continuous_values = value;
  }
  std::vector<double> at(double x) {
    value[0] = x;
    eval_constructed_effect(&c, &ce);
    return buffer;
  }
};

TEST(SplineBasis, BSplineColumnsMatchCoxDeBoor) {
  SplineOptions o = options(1, 3, 4);
  std::vector<double> t(10);
  ASSERT_EQ(spline_bspline_knots(o, 0, 10, nullptr, 0, t.data()), 10);
  SplineWorld w(o, t);
  ASSERT_EQ(w.o.columns_per_variable, 8);
  // Column j is the B-spline starting one knot before the stored vector.
  std::vector<double> extended = {-6};
  extended.insert(extended.end(), t.begin(), t.end());
  extended.push_back(16);
  for (double x : {0.0, 0.7, 2.0, 3.3, 5.0, 7.9, 9.99, 10.0}) {
    const std::vector<double> got = w.at(x);
    double sum = 0;
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(got[static_cast<size_t>(j)], cox_de_boor(extended, j, 3, x), 1e-12) << "x " << x << " column " << j;
      sum += got[static_cast<size_t>(j)];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << x;  // partition of unity
  }
}

TEST(SplineBasis, TruncatedPowerColumns) {
  SplineOptions o = options(1, 2, 2);
  o.basis = 2;
  o.boundary_mode = 2;
  // Knots 1 and 1 (a repeated knot lowers the power of its second copy).
  SplineWorld w(o, {1.0, 1.0});
  ASSERT_EQ(w.o.columns_per_variable, 2 + 3);
  const double x = 2.5;
  const std::vector<double> got = w.at(x);
  const std::vector<double> want = {1, x, x * x, (x - 1) * (x - 1), x - 1};
  for (size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(got[j], want[j], 1e-14) << j;
  const std::vector<double> below = w.at(0.5);
  EXPECT_EQ(below[3], 0.0);
  EXPECT_EQ(below[4], 0.0);
}

TEST(SplineBasis, NaturalCubicColumnsFollowTheTextbookBasis) {
  SplineOptions o = options(3, 3, 4);
  o.basis = 2;
  o.no_end_knots = 1;
  o.boundary_mode = 1;  // x, then K - 2 truncated columns
  const std::vector<double> t = {1, 2, 4, 7};
  SplineWorld w(o, t);
  ASSERT_EQ(w.o.columns_per_variable, 1 + 2);
  auto cube = [](double u) { return u > 0 ? u * u * u : 0.0; };
  // d_k(x) = ((x - t_k)+^3 - (x - t_K)+^3) / (t_K - t_k); N_k = d_k - d_{K-1}.
  auto dk = [&](double x, int k) {
    return (cube(x - t[static_cast<size_t>(k)]) - cube(x - t[3])) / (t[3] - t[static_cast<size_t>(k)]);
  };
  for (double x : {0.0, 1.5, 3.0, 5.0, 6.5, 9.0}) {
    const std::vector<double> got = w.at(x);
    EXPECT_NEAR(got[0], x, 1e-14);
    EXPECT_NEAR(got[1], dk(x, 0) - dk(x, 2), 1e-10) << x;
    EXPECT_NEAR(got[2], dk(x, 1) - dk(x, 2), 1e-10) << x;
  }
  // Beyond the last knot the natural spline columns are linear in x.
  const double s1 = w.at(10)[1] - w.at(9)[1], s2 = w.at(11)[1] - w.at(10)[1];
  EXPECT_NEAR(s1, s2, 1e-9);
}

TEST(Polynomial, TermsInGradedOrderWithAPowerCap) {
  censurv_test::TestHost host;
  std::vector<int32_t> vars = {0, 1};
  PolynomialOptions o{};
  o.variable_count = 2;
  o.variables = vars.data();
  o.degree = 3;
  o.max_power = 3;
  ASSERT_EQ(poly_build_terms(g_host->general_pool, &o), 0);
  // x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3
  const std::vector<std::vector<int>> want = {{0},       {1},       {0, 0},    {0, 1},   {1, 1},
                                              {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  ASSERT_EQ(o.term_count, 9);
  for (int t = 0; t < 9; ++t) {
    std::vector<int> got(o.term_list + o.term_offsets[t], o.term_list + o.term_offsets[t + 1]);
    EXPECT_EQ(got, want[static_cast<size_t>(t)]) << t;
  }
  PolynomialOptions capped = o;
  capped.degree = 2;
  capped.max_power = 1;
  ASSERT_EQ(poly_build_terms(g_host->general_pool, &capped), 0);
  EXPECT_EQ(capped.term_count, 3);  // x, y, xy
}

TEST(Polynomial, StandardizedValuesOfEveryTerm) {
  censurv_test::TestHost host;
  std::vector<int32_t> vars = {0, 1};
  PolynomialOptions o{};
  o.variable_count = 2;
  o.variables = vars.data();
  o.degree = 2;
  o.max_power = 2;
  ASSERT_EQ(poly_build_terms(g_host->general_pool, &o), 0);
  double centres[2] = {1, 2}, scales[2] = {2, 4}, work[2], buffer[5];
  o.standardize = 3;
  o.centres = centres;
  o.scales = scales;
  o.work = work;
  double values[2] = {5, -2};
  ModelDesign d{};
  LevelContext c{};
  ConstructedEffect ce{};
  ce.type = 4;
  ce.polynomial = &o;
  ce.poly_term = -1;
  ce.buffer = buffer;
  ce.value_count = 5;
  d.constructed = &ce;
  d.constructed_count = 1;
  c.design = &d;
  c.continuous_values = values;
  eval_constructed_effect(&c, &ce);
  const double u = (5 - 1) / 2.0, v = (-2 - 2) / 4.0;
  const double want[5] = {u, v, u * u, u * v, v * v};
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(buffer[j], want[j]) << j;
  values[1] = ordinary_missing();
  eval_constructed_effect(&c, &ce);
  EXPECT_EQ(buffer[0], u);
  EXPECT_TRUE(std::isnan(buffer[1]));
  EXPECT_TRUE(std::isnan(buffer[3]));
}

}  // namespace
