// vqreport tables as the iteration history fills them: many numeric columns
// and a text column, rows across storage chunks, unset cells missing or
// blank in every row, columns fixed once rows exist.
#include <string>

#include "npmle_fixture.h"
#include "support/portable/missing_value.h"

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
  EXPECT_NE(r->set_value(x, &v, 2), 0);      // one value per cell
  EXPECT_NE(r->set_value(s, &v, 1), 0);      // a number into a text column
  EXPECT_NE(r->set_text(x, "EM ", 3), 0);    // a text into a numeric column
  EXPECT_NE(r->set_text(s, nullptr, 3), 0);
  ASSERT_EQ(r->row_done(t), 0);              // nothing set: missing and blank
  double got;
  ASSERT_EQ(r->cell_value(t, 0, 0, &got), 0);
  EXPECT_TRUE(is_host_missing(got));
  EXPECT_EQ(r->add_column(t, &num), nullptr);  // columns are fixed once rows exist
  EXPECT_NE(r->cell_value(t, 1, 0, &got), 0);  // no such row
  EXPECT_NE(r->cell_value(t, 0, 1, &got), 0);  // text column
}

}  // namespace
}  // namespace npmle_test
