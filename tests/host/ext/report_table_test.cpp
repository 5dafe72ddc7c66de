// vqreport tables as the iteration history fills them: many numeric columns
// and a text column, rows across storage chunks, unset cells missing or
// blank in every row, columns fixed once rows exist.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/common/npmle/npmle_fixture.h"
#include "hostif/missing_value.h"

namespace npmle_test {
namespace {

struct Report {
  VqReport* r = reinterpret_cast<VqReport*>(load(u"vqreport"));
  ReportFactory* f = nullptr;
  Report() {
    ReportFactoryOptions o{1, 0, 1};
    f = r->create_factory(r, &o);
  }
  ~Report() {
    r->release_factory(f);
    r->base.release(&r->base);
  }
};

// Row k sets Iter = k, Prob_j = k + j / 1000 for j != k % m (that cell is
// left unset), and the Step text only on even rows; every cell read back
// must be the value written in that row, not a neighbour's or an old one.
TEST(ReportTable, ManyColumnsAcrossChunks) {
  Report rep;
  VqReport* r = rep.r;
  ReportTableRequest req{"IterationHistory", "label", 1};
  ReportTable* t = r->create_table(rep.f, &req);
  ASSERT_NE(t, nullptr);
  const int m = 300, rows = 200;  // rows span several storage chunks
  ReportColumnRequest it{"Iter", REPORT_INTEGER, 4}, pr{"Prob", REPORT_DOUBLE, 8}, st{"Step", REPORT_TEXT, 3};
  std::vector<ReportColumn*> cols;
  cols.push_back(r->add_column(t, &it));
  for (int j = 0; j < m; ++j) cols.push_back(r->add_column(t, &pr));
  cols.push_back(r->add_column(t, &st));
  for (ReportColumn* c : cols) ASSERT_NE(c, nullptr);
  for (int64_t k = 0; k < rows; ++k) {
    ASSERT_EQ(r->set_value(cols[0], &k, 1), 0);
    for (int j = 0; j < m; ++j) {
      if (j == k % m) continue;
      const double v = double(k) + j / 1000.0;
      ASSERT_EQ(r->set_value(cols[1 + j], &v, 1), 0);
    }
    if (k % 2 == 0) {
      ASSERT_EQ(r->set_text(cols[m + 1], k % 4 == 0 ? "EM " : "ICM", 3), 0);
    }
    ASSERT_EQ(r->row_done(t), 0);
  }
  ASSERT_EQ(r->row_count(t), rows);
  ASSERT_EQ(r->column_count(t), m + 2);
  for (int64_t k = 0; k < rows; ++k) {
    double got;
    ASSERT_EQ(r->cell_value(t, k, 0, &got), 0);
    EXPECT_EQ(got, double(k));
    for (int j = 0; j < m; ++j) {
      ASSERT_EQ(r->cell_value(t, k, 1 + j, &got), 0);
      if (j == k % m) {
        EXPECT_TRUE(is_host_missing(got)) << k << " " << j;
      } else {
        EXPECT_EQ(got, double(k) + j / 1000.0) << k << " " << j;
      }
    }
    const char* text;
    int32_t len;
    ASSERT_EQ(r->cell_text(t, k, m + 1, &text, &len), 0);
    EXPECT_EQ(std::string(text, len), k % 2 ? "" : (k % 4 == 0 ? "EM " : "ICM")) << k;
  }
}

TEST(ReportTable, RefusedRequests) {
  Report rep;
  VqReport* r = rep.r;
  ReportTableRequest req{"T", "", 1};
  ReportTable* t = r->create_table(rep.f, &req);
  ReportColumnRequest num{"X", REPORT_DOUBLE, 8}, txt{"S", REPORT_TEXT, 3}, bad{"B", 7, 8};
  ReportColumn* x = r->add_column(t, &num);
  ReportColumn* s = r->add_column(t, &txt);
  EXPECT_EQ(r->add_column(t, &bad), nullptr);
  const double v = 1;
  EXPECT_NE(r->set_value(x, &v, 2), 0);    // one value per cell
  EXPECT_NE(r->set_value(s, &v, 1), 0);    // a number into a text column
  EXPECT_NE(r->set_text(x, "EM ", 3), 0);  // a text into a numeric column
  EXPECT_NE(r->set_text(s, nullptr, 3), 0);
  ASSERT_EQ(r->row_done(t), 0);  // nothing set: missing and blank
  double got;
  ASSERT_EQ(r->cell_value(t, 0, 0, &got), 0);
  EXPECT_TRUE(is_host_missing(got));
  EXPECT_EQ(r->add_column(t, &num), nullptr);  // columns are fixed once rows exist
  EXPECT_NE(r->cell_value(t, 1, 0, &got), 0);  // no such row
  EXPECT_NE(r->cell_value(t, 0, 1, &got), 0);  // text column
}

// set_doubles writes a run of double columns added one after another; a run
// that reaches an integer or text column, or past the last column, is
// refused and leaves every cell of the row as it was.
TEST(ReportTable, RunOfDoubles) {
  Report rep;
  VqReport* r = rep.r;
  ASSERT_GE(r->size, offsetof(VqReport, set_doubles) + sizeof(r->set_doubles));
  ReportTableRequest req{"T", "", 1};
  ReportTable* t = r->create_table(rep.f, &req);
  ReportColumnRequest i{"I", REPORT_INTEGER, 4}, d{"D", REPORT_DOUBLE, 8}, s{"S", REPORT_TEXT, 3};
  // Columns: I D D D S D D I
  std::vector<ReportColumn*> c{r->add_column(t, &i), r->add_column(t, &d), r->add_column(t, &d), r->add_column(t, &d),
                               r->add_column(t, &s), r->add_column(t, &d), r->add_column(t, &d), r->add_column(t, &i)};
  for (ReportColumn* x : c) ASSERT_NE(x, nullptr);
  const double v[4] = {1.5, 2.5, 3.5, 4.5};
  struct Case {
    int first, count, refused;
  };
  const Case cases[] = {{1, 3, 0}, {2, 2, 0}, {5, 2, 0}, {6, 1, 0}, {1, 4, 1},
                        {3, 2, 1}, {0, 2, 1}, {6, 2, 1}, {4, 1, 1}, {1, 0, 1}};
  for (const Case& k : cases) {
    ASSERT_EQ(r->set_doubles(c[k.first], v, k.count) != 0, k.refused != 0) << k.first << " " << k.count;
    ASSERT_EQ(r->row_done(t), 0);
    const int64_t row = r->row_count(t) - 1;
    for (int col : {1, 2, 3, 5, 6}) {
      double got;
      ASSERT_EQ(r->cell_value(t, row, col, &got), 0);
      if (!k.refused && col >= k.first && col < k.first + k.count) {
        EXPECT_EQ(got, v[col - k.first]) << k.first << " " << k.count << " " << col;
      } else {
        EXPECT_TRUE(is_host_missing(got)) << k.first << " " << k.count << " " << col;
      }
    }
  }
  // Past the last column.
  ReportTableRequest req2{"U", "", 1};
  ReportTable* u = r->create_table(rep.f, &req2);
  ReportColumn* only = r->add_column(u, &d);
  EXPECT_NE(r->set_doubles(only, v, 2), 0);
  EXPECT_EQ(r->set_doubles(only, v, 1), 0);
}

}  // namespace
}  // namespace npmle_test
