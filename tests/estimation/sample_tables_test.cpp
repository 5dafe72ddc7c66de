// The tables a sample is estimated from, built in blocks side by side on the
// row store's threads: the sample rows (frequencies and unit positions), the
// interval range of every row and the distinct ranges. Each is checked row by
// row against a plain computation written here, with one thread and with 32.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "estimation/unique_rows.h"
#include "host/core/session.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

constexpr int64_t kTwo53 = int64_t{1} << 53;

// Rows on a 0.01 grid (about 900 intervals) with every kind of weight: whole,
// fractional, below 1, missing, and a few huge ones when `huge` is set; some
// interval rows have their ends reversed.
std::vector<Obs> mixed_rows(int n, bool huge) {
  std::vector<Obs> out;
  Xorshift rng{0x9E3779B97F4A7C15ull};
  auto next = [&] { return rng.fraction(); };
  for (int i = 0; i < n; ++i) {
    const double a = std::round(next() * 800) / 100, b = a + 0.2 + std::round(next() * 100) / 100;
    Obs o = i % 23 == 0 ? exact(a) : i % 9 == 0 ? right(a) : i % 11 == 0 ? left(b) : interval(a, b);
    if (i % 101 == 0) o = interval(b, a);  // reversed: covers no time
    o.weight = i % 7 == 0 ? 2.75 : i % 13 == 0 ? 0.5 : i % 17 == 0 ? npmle_missing() : 1;
    if (huge && i % 20011 == 5) o.weight = 3.0e15;
    out.push_back(o);
  }
  return out;
}

struct Tables {
  std::vector<std::vector<double>> sample;  // 5 values a row
  std::vector<std::pair<double, double>> index;
  std::vector<std::vector<double>> unique;  // lo, hi, w
  int64_t total = 0;
};

// A few iterations: the tests here look at the tables, not the estimate.
void brief(NpmleSettings* s) {
  s->max_iterations = 3;
  s->imputation_on = 0;
}

// Builds the tables of the first cell with the given thread count, checking
// each against the plain computation.
Tables build_and_check(const std::vector<Obs>& rows, const char* cpus) {
  halvex::option_set("CPUCOUNT", cpus);
  Fit fit(rows, brief);
  halvex::option_set("CPUCOUNT", "1");
  Tables out;
  EXPECT_EQ(fit.load_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  if (fit.inst->load_observations(fit.inst) != 0) {
    ADD_FAILURE() << "no cells";
    return out;
  }
  VqRowStore* rs = w->rowstore;
  RowTable* cell = w->cells[0][0];
  const int64_t n = rs->row_count(cell);
  SampleContext ctx{nullptr, build_sample_rows(w, cell)};
  EXPECT_NE(ctx.sample_rows, nullptr);
  if (ctx.sample_rows == nullptr) return out;
  // Sample rows: the integer part of a weight of 1 or more counts that many
  // units, unless the ends are reversed or the running total would pass 2^53.
  int64_t start = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double* c = rs->row_at(cell, i);
    int64_t f = !npmle_is_missing(c[2]) && c[2] >= 1 ? static_cast<int64_t>(c[2]) : 0;
    if (c[1] < c[0] || start + f > kTwo53) f = 0;
    const double* s = rs->row_at(ctx.sample_rows, i);
    const std::vector<double> want{static_cast<double>(f), static_cast<double>(start + f), static_cast<double>(start),
                                   std::trunc(c[3]), std::trunc(c[4])};
    const std::vector<double> got(s, s + 5);
    if (got != want) {
      ADD_FAILURE() << "sample row " << i << " with " << cpus << " threads";
      break;
    }
    out.sample.push_back(got);
    start += f;
  }
  out.total = start;
  EXPECT_EQ(w->total_frequency, start);
  RowTable* intervals = build_turnbull_intervals(w, cell, ctx.sample_rows);
  EXPECT_NE(intervals, nullptr);
  EXPECT_EQ(map_rows_to_intervals(w, cell, intervals, &ctx), 0);
  // Ranges: the intervals inside [L, R], found by walking the intervals.
  const int64_t m = rs->row_count(intervals);
  for (int64_t i = 0; i < n; ++i) {
    const double* c = rs->row_at(cell, i);
    int64_t lo = 0;
    while (lo < m && rs->row_at(intervals, lo)[1] < c[0]) ++lo;
    int64_t hi = lo - 1;
    if (c[4] == static_cast<double>(CENSOR_EXACT) || c[0] == c[1]) hi = lo;
    else
      while (hi + 1 < m && rs->row_at(intervals, hi + 1)[0] <= c[1]) ++hi;
    if (c[1] < c[0]) hi = lo - 1;
    const double* ix = rs->row_at(ctx.index_table, i);
    if (ix[0] != static_cast<double>(lo) || ix[1] != static_cast<double>(hi)) {
      ADD_FAILURE() << "range of row " << i << " with " << cpus << " threads: " << ix[0] << ".." << ix[1] << " where "
                    << lo << ".." << hi;
      break;
    }
    out.index.emplace_back(ix[0], ix[1]);
  }
  // Distinct ranges: the usable rows' frequencies summed per (lo, hi), in
  // ascending order.
  std::map<std::pair<int32_t, int32_t>, double> sums;
  for (int64_t i = 0; i < n; ++i) {
    const double f = rs->row_at(ctx.sample_rows, i)[0];
    const double* ix = rs->row_at(ctx.index_table, i);
    if (f >= 1 && ix[1] >= ix[0]) sums[{static_cast<int32_t>(ix[0]), static_cast<int32_t>(ix[1])}] += f;
  }
  SampleContext unique{};
  EXPECT_EQ(build_unique_rows(w, &ctx, static_cast<int32_t>(m), &unique), 0);
  EXPECT_EQ(rs->row_count(unique.index_table), static_cast<int64_t>(sums.size()));
  EXPECT_EQ(rs->row_count(unique.sample_rows), static_cast<int64_t>(sums.size()));
  int64_t r = 0;
  for (const auto& [range, f] : sums) {
    if (r >= rs->row_count(unique.index_table)) break;
    const double* ix = rs->row_at(unique.index_table, r);
    const double g = rs->row_at(unique.sample_rows, r)[0];
    if (ix[0] != range.first || ix[1] != range.second || g != f) {
      ADD_FAILURE() << "distinct range " << r << " with " << cpus << " threads";
      break;
    }
    out.unique.push_back({ix[0], ix[1], g});
    ++r;
  }
  release_unique_rows(w, &unique);
  release_sample_tables(w, &w->cells[0][0], &ctx.sample_rows, &intervals, &ctx);
  return out;
}

TEST(SampleTables, BuiltSideBySideAsRowByRow) {
  struct Case {
    const char* name;
    int rows;
    bool huge;
  };
  // 70,000 rows make several blocks of every kind; the huge weights take the
  // running total past 2^53, where rows whose units would not fit count none.
  const Case cases[] = {{"a few rows", 300, false}, {"many rows", 70000, false}, {"past 2^53", 70000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Obs> rows = mixed_rows(c.rows, c.huge);
    const Tables one = build_and_check(rows, "1");
    const Tables many = build_and_check(rows, "32");
    EXPECT_EQ(one.sample.size(), static_cast<size_t>(c.rows));
    EXPECT_EQ(one.sample, many.sample);
    EXPECT_EQ(one.index, many.index);
    EXPECT_EQ(one.unique, many.unique);
    EXPECT_GT(one.unique.size(), 10u);
    if (c.huge) {
      EXPECT_GT(one.total, kTwo53 / 2);
    }
  }
}

// Every table of the intake, row by row.
std::vector<std::vector<double>> filed_rows(const std::vector<Obs>& rows, const char* cpus, int32_t* tables) {
  halvex::option_set("CPUCOUNT", cpus);
  Fit fit(rows, brief);
  halvex::option_set("CPUCOUNT", "1");
  std::vector<std::vector<double>> out;
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  VqRowStore* rs = w->rowstore;
  std::vector<RowTable*> all;
  for (int32_t s = 0; s < w->strata; ++s)
    for (int32_t g = 0; g < w->groups; ++g) all.push_back(w->cells[s][g]);
  for (int32_t k = 0; k < w->pooled_count; ++k) all.push_back(w->pooled[k]);
  *tables = static_cast<int32_t>(all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    for (int64_t i = 0; i < rs->row_count(all[k]); ++i) {
      const double* r = rs->row_at(all[k], i);
      out.push_back({static_cast<double>(k), r[0], r[1], r[2], r[3], r[4]});
    }
  }
  return out;
}

// The intake files the rows of a few cells side by side: each cell and each
// pooled table holds its rows in the order of the data, with the shifted ends
// of each kind of row, the same with one thread and with 32.
TEST(SampleTables, IntakeFilesCellsSideBySideAsRowByRow) {
  struct Case {
    const char* name;
    int strata, groups;
    int32_t tables;  // cell tables, then pooled ones
  };
  const Case cases[] = {{"one cell", 1, 1, 2}, {"groups", 1, 3, 4}, {"strata", 3, 1, 4}, {"strata x groups", 2, 2, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Obs> rows = mixed_rows(70000, false);
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].group = static_cast<int>(i % static_cast<size_t>(c.groups));
      rows[i].stratum = static_cast<int>((i / 5) % static_cast<size_t>(c.strata));
      rows[i].weight = static_cast<double>(i);         // names the row
      if (i % 997 == 3) rows[i].t1 = npmle_missing();  // not used
    }
    int32_t tables_one = 0, tables_many = 0;
    const auto one = filed_rows(rows, "1", &tables_one);
    const auto many = filed_rows(rows, "32", &tables_many);
    EXPECT_EQ(tables_one, c.tables);
    EXPECT_EQ(tables_many, c.tables);
    ASSERT_EQ(one.size(), many.size());
    for (size_t k = 0; k < one.size(); ++k) {
      ASSERT_EQ(std::memcmp(one[k].data(), many[k].data(), sizeof(double) * 6), 0) << "filed row " << k;
    }
    // By hand: the rows of a cell table are those of its stratum and group
    // in the data's order, those of a pooled table (one for all strata when
    // there are no groups, else one per stratum) likewise; ends as shifted.
    const int32_t cells = c.strata * c.groups;
    std::vector<std::vector<double>> want(static_cast<size_t>(c.tables));
    for (size_t i = 0; i < rows.size(); ++i) {
      if (npmle_is_missing(rows[i].t1)) continue;
      const int32_t cell = rows[i].stratum * c.groups + rows[i].group;
      want[static_cast<size_t>(cell)].push_back(static_cast<double>(i));
      if (cells == 1) continue;
      const int32_t pooled = cells + (c.groups == 1 ? 0 : rows[i].stratum);
      want[static_cast<size_t>(pooled)].push_back(static_cast<double>(i));
    }
    if (cells == 1) want[1].clear();  // a single cell files no pooled copy
    std::vector<std::vector<double>> got(static_cast<size_t>(c.tables));
    for (const auto& r : one) got[static_cast<size_t>(r[0])].push_back(r[3]);
    EXPECT_EQ(got, want);
    for (const auto& r : one) {
      const Obs& o = rows[static_cast<size_t>(r[3])];
      const bool pooled_row = r[0] >= cells;
      EXPECT_EQ(r[4], pooled_row && c.groups == 1 ? o.stratum : o.group);
      EXPECT_EQ(r[5], o.code);
      const double tol = 1e-12 * (1 + std::fabs(o.t1) + std::fabs(o.t2));
      switch (o.code) {
        case CENSOR_EXACT:
          EXPECT_TRUE(r[1] == o.t1 && r[2] == o.t1);
          break;
        case CENSOR_RIGHT:
          EXPECT_TRUE(r[1] >= o.t1 && r[1] - o.t1 < tol && r[2] == DBL_MAX);
          break;
        case CENSOR_LEFT:
          EXPECT_TRUE(r[2] < o.t1 && o.t1 - r[2] < tol && r[1] == -DBL_MAX);
          break;
        default:
          EXPECT_TRUE(std::fabs(r[1] - o.t1) < tol && std::fabs(r[2] - o.t2) < tol);
          break;
      }
    }
  }
}

// Only an interval row reads its second time: an exact, right- or
// left-censored row whose second time is missing is filed with the ends of
// its one time, an interval row with a missing second time is not used. The
// rows sit among many others, so that both the row-by-row filing (one
// thread) and the filing side by side (32) meet them.
TEST(SampleTables, OnlyAnIntervalRowNeedsItsSecondTime) {
  const double none = npmle_missing();
  struct Case {
    const char* name;
    Obs row;  // its weight names it among the filed rows
    bool filed;
    double left, right;  // the filed ends, when filed
  };
  const Case cases[] = {
      {"exact", {3, none, 0, 0, 1001, CENSOR_EXACT}, true, 3, 3},
      {"right-censored", {2, none, 0, 0, 1002, CENSOR_RIGHT}, true, 2, DBL_MAX},
      {"left-censored", {5, none, 0, 0, 1003, CENSOR_LEFT}, true, -DBL_MAX, 5},
      {"interval", {2, none, 0, 0, 1004, CENSOR_INTERVAL}, false, 0, 0},
      {"interval with both times", {2, 6, 0, 0, 1005, CENSOR_INTERVAL}, true, 2, 6},
  };
  std::vector<Obs> rows = mixed_rows(70000, false);
  for (size_t k = 0; k < std::size(cases); ++k) rows[1000 + 15000 * k] = cases[k].row;
  for (const char* cpus : {"1", "32"}) {
    SCOPED_TRACE(std::string(cpus) + " threads");
    int32_t tables = 0;
    const auto filed = filed_rows(rows, cpus, &tables);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<double>* got = nullptr;
      for (const auto& r : filed)
        if (r[0] == 0 && r[3] == c.row.weight) got = &r;
      ASSERT_EQ(got != nullptr, c.filed);
      if (got == nullptr) continue;
      const double tol = 1e-12 * (1 + std::fabs(c.row.t1));  // the shift of a censored end
      EXPECT_NEAR((*got)[1], c.left, c.left == -DBL_MAX ? 0 : tol);
      EXPECT_NEAR((*got)[2], c.right, c.right == DBL_MAX ? 0 : tol);
      EXPECT_EQ((*got)[5], c.row.code);
    }
  }
}

// A row whose group or stratum names no cell, late in a large sample, is
// found by the blocks read side by side as by one pass.
TEST(SampleTables, IntakeRefusesABadIndexInAnyBlock) {
  for (const char* cpus : {"1", "32"}) {
    for (int at : {0, 40000, 69999}) {
      std::vector<Obs> rows = mixed_rows(70000, false);
      rows[static_cast<size_t>(at)].group = -1;
      halvex::option_set("CPUCOUNT", cpus);
      Fit fit(rows, brief);
      halvex::option_set("CPUCOUNT", "1");
      EXPECT_NE(fit.load_rc, 0) << cpus << " threads, row " << at;
    }
  }
}

// The Turnbull intervals of the first cell, as (left, right) bit patterns.
std::vector<std::pair<uint64_t, uint64_t>> turnbull_of(const std::vector<Obs>& rows, const char* cpus,
                                                       std::vector<std::pair<uint64_t, uint64_t>>* plain) {
  halvex::option_set("CPUCOUNT", cpus);
  Fit fit(rows, brief);
  halvex::option_set("CPUCOUNT", "1");
  std::vector<std::pair<uint64_t, uint64_t>> out;
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  VqRowStore* rs = w->rowstore;
  RowTable* cell = w->cells[0][0];
  SampleContext ctx{nullptr, build_sample_rows(w, cell)};
  RowTable* intervals = build_turnbull_intervals(w, cell, ctx.sample_rows);
  EXPECT_NE(intervals, nullptr);
  auto bits = [](double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (int64_t j = 0; intervals != nullptr && j < rs->row_count(intervals); ++j)
    out.emplace_back(bits(rs->row_at(intervals, j)[0]), bits(rs->row_at(intervals, j)[1]));
  // The plain way: every end of a row that counts, in row order, into an
  // ordered map (equal values share the entry of the first one met, with
  // all their roles: 1 exact, 2 left, 4 right); then a left end closed by
  // the next right end is an interval, and an exact time or a value that is
  // both a left and a right end is one of its own.
  std::map<double, std::pair<double, int>> ends;
  for (int64_t i = 0; i < rs->row_count(cell); ++i) {
    const double* c = rs->row_at(cell, i);
    if (rs->row_at(ctx.sample_rows, i)[0] == 0) continue;
    const bool point = c[4] == static_cast<double>(CENSOR_EXACT) || c[0] == c[1];
    for (int k = 0; k < 2; ++k) {
      auto [it, added] = ends.try_emplace(c[k], c[k], 0);
      it->second.second |= point ? 1 : k == 0 ? 2 : 4;
    }
  }
  plain->clear();
  bool open = false;
  double left = 0;
  for (const auto& [key, e] : ends) {
    const auto [v, roles] = e;
    if ((roles & 1) != 0 || roles == 6) {
      plain->emplace_back(bits(v), bits(v));
      open = false;
    } else if (roles == 2) {
      left = v;
      open = true;
    } else if (open) {
      plain->emplace_back(bits(left), bits(v));
      open = false;
    }
  }
  release_sample_tables(w, &w->cells[0][0], &ctx.sample_rows, &intervals, &ctx);
  return out;
}

// The endpoints of a large sample are gathered per block side by side: the
// intervals are those of one pass over the rows, for values on a grid (few
// per block), values of their own (more per block than a block's list holds)
// and zeros of both signs (the first one met gives the value).
TEST(SampleTables, TurnbullIntervalsSideBySideAsOnePass) {
  struct Case {
    const char* name;
    bool spread;      // times not on a grid
    int negative_at;  // the row with an exact time -0, or -1
    int positive_at;  // the row with an exact time +0, or -1
  };
  const Case cases[] = {{"grid", false, -1, -1},
                        {"spread", true, -1, -1},
                        {"-0 first, same block", false, 5, 16000},
                        {"+0 first, other block", false, 50000, 20000},
                        {"-0 first in a spread block", true, 3, 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Obs> rows = mixed_rows(70000, false);
    if (c.spread) {
      for (size_t i = 0; i < rows.size(); ++i) {
        const double d = 1e-7 * static_cast<double>(i % 9973);
        rows[i].t1 += d;
        if (rows[i].code == CENSOR_EXACT) rows[i].t2 = rows[i].t1;
        else if (rows[i].code == CENSOR_INTERVAL) rows[i].t2 += 2 * d;
      }
    }
    if (c.negative_at >= 0) rows[static_cast<size_t>(c.negative_at)] = exact(-0.0);
    if (c.positive_at >= 0) rows[static_cast<size_t>(c.positive_at)] = exact(0.0);
    std::vector<std::pair<uint64_t, uint64_t>> plain, unused;
    const auto one = turnbull_of(rows, "1", &plain);
    const auto many = turnbull_of(rows, "32", &unused);
    EXPECT_GT(one.size(), 100u);
    EXPECT_EQ(one, plain);
    EXPECT_EQ(many, plain);
    if (c.negative_at >= 0) {
      const double first = c.negative_at < c.positive_at ? -0.0 : 0.0;
      uint64_t want;
      std::memcpy(&want, &first, sizeof want);
      bool seen = false;
      for (const auto& iv : many) seen = seen || iv.first == want;
      EXPECT_TRUE(seen);
    }
  }
}

}  // namespace
}  // namespace npmle_test
