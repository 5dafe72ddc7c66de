// Range trees of the row passes against direct summation: range sums,
// range additions read back per leaf, and the O(log m) draw of the
// imputation against the walk over the range. The probabilities put almost
// all mass on the first intervals, so ranges near F = 1 have tiny sums that
// a difference of cumulative sums would get wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "estimation/prefix_sums.h"
#include "estimation/range_tree.h"

namespace {

std::vector<double> skewed_p(int32_t m) {
  std::vector<double> p(static_cast<size_t>(m));
  double total = 0;
  for (int32_t j = 0; j < m; ++j) total += p[static_cast<size_t>(j)] = std::pow(0.5, j % 60) * (1 + j % 7);
  for (double& v : p) v /= total;
  return p;
}

struct Range {
  int32_t lo, hi;
};

std::vector<Range> ranges(int32_t m, int count) {
  std::mt19937 gen(7);
  std::vector<Range> out;
  for (Range r : std::vector<Range>{{0, 0}, {0, m - 1}, {m - 1, m - 1}, {m / 2, m / 2 + 1}, {m - 3, m - 1}})
    if (r.lo >= 0 && r.hi < m) out.push_back(r);
  for (int k = 0; k < count; ++k) {
    int32_t lo = static_cast<int32_t>(gen() % static_cast<uint32_t>(m));
    int32_t hi = std::min(m - 1, lo + static_cast<int32_t>(gen() % 200));
    out.push_back({lo, hi});
  }
  return out;
}

class RangeTree : public ::testing::TestWithParam<int32_t> {};

TEST_P(RangeTree, SumsAgreeWithDirectSummation) {
  const int32_t m = GetParam();
  std::vector<double> p = skewed_p(m), tree(2 * static_cast<size_t>(m));
  range_tree_build(p.data(), m, tree.data());
  for (Range r : ranges(m, 2000)) {
    long double direct = 0;
    for (int32_t j = r.lo; j <= r.hi; ++j) direct += p[static_cast<size_t>(j)];
    const double got = range_tree_sum(tree.data(), m, r.lo, r.hi);
    EXPECT_NEAR(got, static_cast<double>(direct), 1e-12 * static_cast<double>(direct)) << r.lo << ".." << r.hi;
  }
}

TEST_P(RangeTree, AdditionsReadBackPerLeaf) {
  const int32_t m = GetParam();
  std::vector<double> tree(2 * static_cast<size_t>(m), 0.0), tree_slow;
  std::vector<long double> direct(static_cast<size_t>(m), 0);
  const auto rs = ranges(m, 2000);
  for (size_t k = 0; k < rs.size(); ++k) {
    const double v = 1.0 / (1.0 + static_cast<double>(k % 13));
    range_tree_add(tree.data(), m, rs[k].lo, rs[k].hi, v);
    for (int32_t j = rs[k].lo; j <= rs[k].hi; ++j) direct[static_cast<size_t>(j)] += v;
  }
  tree_slow = tree;
  range_tree_push_down(tree.data(), m);
  for (int32_t j = 0; j < m; ++j) {
    const double want = static_cast<double>(direct[static_cast<size_t>(j)]);
    EXPECT_NEAR(tree[static_cast<size_t>(m + j)], want, 1e-12 * want) << j;
    EXPECT_NEAR(range_tree_leaf(tree_slow.data(), m, j), want, 1e-12 * want) << j;
  }
}

// The drawn leaf j is the one whose running sum from lo first exceeds the
// fraction of the range total (checked in long double away from the ties).
TEST_P(RangeTree, DrawsMatchTheWalkOverTheRange) {
  const int32_t m = GetParam();
  std::vector<double> p = skewed_p(m), tree(2 * static_cast<size_t>(m));
  range_tree_build(p.data(), m, tree.data());
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int checked = 0;
  for (Range r : ranges(m, 500)) {
    long double total = 0;
    for (int32_t j = r.lo; j <= r.hi; ++j) total += p[static_cast<size_t>(j)];
    for (int k = 0; k < 20; ++k) {
      const double f = u(gen);
      const long double target = total * f;
      int32_t want = -1;
      long double cum = 0, gap = 1;
      for (int32_t j = r.lo; j <= r.hi; ++j) {
        cum += p[static_cast<size_t>(j)];
        gap = std::min(gap, std::fabs(cum - target) / total);
        if (want < 0 && cum > target) want = j;
      }
      if (gap < 1e-12) continue;  // a tie within rounding: either side is right
      EXPECT_EQ(range_tree_draw(tree.data(), m, r.lo, r.hi, f), want) << r.lo << ".." << r.hi << " f=" << f;
      ++checked;
    }
  }
  EXPECT_GT(checked, 2000);
  // A fraction of 0 takes the first leaf with mass; 1 finds none.
  EXPECT_EQ(range_tree_draw(tree.data(), m, 0, m - 1, 0.0), 0);
  EXPECT_EQ(range_tree_draw(tree.data(), m, 0, m - 1, 1.0), -1);
}

// The O(1) range sums of the passes: the prefix pairs where they accept, the
// tree where they refuse, must agree with direct summation to 1e-12
// relative on every range, on skewed p with runs of exact zeros and masses
// of 1e-40 beside sums of order 1, and on flat p with ranges of every width. Flat p must
// take the fast path for nearly every range, or the test checks only the tree.
TEST_P(RangeTree, PrefixSumsAgreeWithDirectSummation) {
  const int32_t m = GetParam();
  std::vector<double> flat(static_cast<size_t>(m), 1.0 / m), zeros = skewed_p(m);
  for (int32_t j = 0; j < m; j += 3) zeros[static_cast<size_t>(j)] = 0;
  if (m > 4) std::fill(zeros.begin(), zeros.begin() + m / 4, 0.0);
  // Masses far below the rounding of the prefix sums, where only the tree can answer.
  for (int32_t j = m / 2; j < m; j += 2) zeros[static_cast<size_t>(j)] = 1e-40 * (1 + j % 3);
  std::mt19937 gen(11);
  std::vector<Range> wide = ranges(m, 2000);
  for (int k = 0; k < 2000; ++k) {
    int32_t a = static_cast<int32_t>(gen() % static_cast<uint32_t>(m)),
            b = static_cast<int32_t>(gen() % static_cast<uint32_t>(m));
    wide.push_back({std::min(a, b), std::max(a, b)});
  }
  for (const auto* p : {&flat, &zeros}) {
    std::vector<double> tree(2 * static_cast<size_t>(m)), hi(static_cast<size_t>(m) + 1),
        lo(static_cast<size_t>(m) + 1);
    range_tree_build(p->data(), m, tree.data());
    const double c = prefix_sums_build(p->data(), m, hi.data(), lo.data());
    int fast = 0;
    for (Range r : wide) {
      long double direct = 0;
      for (int32_t j = r.lo; j <= r.hi; ++j) direct += (*p)[static_cast<size_t>(j)];
      double got;
      if (prefix_range_sum(hi.data(), lo.data(), c, r.lo, r.hi, &got)) {
        ++fast;
      } else {
        got = range_tree_sum(tree.data(), m, r.lo, r.hi);
      }
      EXPECT_NEAR(got, static_cast<double>(direct), 1e-12 * static_cast<double>(direct)) << r.lo << ".." << r.hi;
    }
    if (p == &flat) {
      EXPECT_GE(fast, static_cast<int>(wide.size()) * 99 / 100);
    }
  }
}

// Powers of two and sizes that are not, where the tree's root is uneven.
INSTANTIATE_TEST_SUITE_P(Sizes, RangeTree, ::testing::Values(1, 2, 3, 7, 64, 1000, 2857));

}  // namespace
