// vqrowstore row tasks: the same bits with 1 and many threads, and a missing
// block anywhere makes the merged result missing; vqsorttree order; vqreport
// round trip.
#include <cmath>
#include <cstring>

#include "estimation/npmle_passes.h"
#include "estimation/range_tree.h"
#include "hostif/ext/vqsorttree.h"
#include "tests/common/npmle/npmle_fixture.h"
#include "tests/common/npmle/row_task_passes.h"

namespace npmle_test {
namespace {

struct Store {
  VqRowStore* s = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ~Store() { s->base.release(&s->base); }
};

RowTable* table_of(VqRowStore* s, int cols, int64_t n, double (*value)(int64_t, int), RowTable* companion = nullptr) {
  RowTableDesc d{uint32_t(8 * cols), uint32_t(8 * cols), 0, 0, companion};
  RowTable* t = s->create_table(s, &d);
  for (int64_t i = 0; i < n; ++i) {
    auto* r = static_cast<double*>(s->current_row(t));
    for (int c = 0; c < cols; ++c) r[c] = value(i, c);
    s->append(t, s->position(t), s->position(t));
  }
  s->finish(t);
  return t;
}

// An EM pass over n rows with m intervals: rows cover pseudo-random ranges.
struct EmSetup {
  int32_t m = 37;
  std::vector<double> p, tree;
  RowTable* tables[2];
};

double range_value(int64_t i, int c) {
  int lo = int((i * 7919) % 37);
  int hi = std::min(36, lo + int((i * 104729) % 9));
  return c == 0 ? lo : hi;
}
double sample_value(int64_t i, int c) { return c == 0 ? double(1 + i % 3) : 0.0; }

TEST(RowStoreTask, SameBitsWhateverTheThreadCount) {
  Store st;
  const int64_t n = 50000;
  RowTable* sample = table_of(st.s, 5, n, sample_value);
  RowTable* index = table_of(st.s, 2, n, range_value, sample);
  std::vector<double> p(37), tree(74);
  for (int j = 0; j < 37; ++j) p[j] = (j + 1) / 703.0;
  range_tree_build(p.data(), 37, tree.data());
  TaskHeader h{};
  h.m = 37;
  h.prob = p.data();
  h.prob_tree = tree.data();
  h.store = st.s;
  RowTable* tables[2] = {index, sample};
  std::vector<std::vector<double>> results;
  for (auto [threads, rows] : {std::pair{1, 0}, {8, 0}, {32, 0}, {32, 1000}, {1, 1000}}) {
    st.s->set_thread_count(st.s, threads);
    st.s->set_block_rows(st.s, rows);
    RowTask t{};
    t.block_size = int32_t(task_block_bytes(74));
    t.header = &h;
    t.store = st.s;
    t.tables = tables;
    t.table_count = 2;
    t.init = task_block_init;
    t.map = map_em_step;
    t.reduce = reduce_em_sums;
    ASSERT_EQ(st.s->run_task(st.s, &t), ROWSTORE_OK);
    const TaskHeader* r = block_header(t.result);
    std::vector<double> v(r->vec1, r->vec1 + 74);
    v.push_back(r->loglike);
    results.push_back(v);
    st.s->release_result(st.s, &t);
  }
  // The same partition gives the same bits; a different one agrees closely.
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), 75 * 8), 0);
  EXPECT_EQ(std::memcmp(results[0].data(), results[2].data(), 75 * 8), 0);
  EXPECT_EQ(std::memcmp(results[3].data(), results[4].data(), 75 * 8), 0);
  // Direct summation of the log-likelihood and of one leaf's w / S.
  double ll = 0, leaf5 = 0;
  for (int64_t i = 0; i < n; ++i) {
    int lo = int(range_value(i, 0)), hi = int(range_value(i, 1));
    double S = 0;
    for (int j = lo; j <= hi; ++j) S += p[j];
    ll += sample_value(i, 0) * std::log(S);
    if (lo <= 5 && 5 <= hi) leaf5 += sample_value(i, 0) / S;
  }
  EXPECT_NEAR(results[0][74], ll, 1e-12 * std::fabs(ll));
  EXPECT_NEAR(range_tree_leaf(results[0].data(), 37, 5), leaf5, 1e-12 * leaf5);
  st.s->release_table(&index);
  st.s->release_table(&sample);
}

// A row without mass in one small block must make the merged result missing,
// whichever block it lies in and whatever the other blocks hold.
TEST(RowStoreTask, MissingBlockMakesTheMergeMissing) {
  Store st;
  st.s->set_block_rows(st.s, 3);
  const int64_t n = 20;
  RowTable* sample = table_of(st.s, 5, n, sample_value);
  for (int64_t bad : {0, 4, 10, 19}) {
    static int64_t g_bad;
    g_bad = bad;
    RowTable* index = table_of(
        st.s, 2, n, [](int64_t i, int c) { return i == g_bad ? 3.0 : double(i % 3); }, sample);
    double p[4] = {0.5, 0.25, 0.25, 0.0}, tree[8];
    range_tree_build(p, 4, tree);
    TaskHeader h{};
    h.m = 4;
    h.prob = p;
    h.prob_tree = tree;
    h.store = st.s;
    RowTable* tables[2] = {index, sample};
    RowTask t{};
    t.block_size = int32_t(task_block_bytes(8));
    t.header = &h;
    t.store = st.s;
    t.tables = tables;
    t.table_count = 2;
    t.init = task_block_init;
    t.map = map_em_step;
    t.reduce = reduce_em_sums;
    ASSERT_EQ(st.s->run_task(st.s, &t), ROWSTORE_OK);
    EXPECT_TRUE(npmle_is_missing(block_header(t.result)->loglike)) << "bad row " << bad;
    st.s->release_result(st.s, &t);
    st.s->release_table(&index);
  }
  st.s->release_table(&sample);
}

struct Node {
  SortTreeLinks links;
  double key;
};

TEST(SortTree, InsertKeepsFirstAndWalksAscending) {
  auto* h = reinterpret_cast<VqSortTree*>(load(u"vqsorttree"));
  SortTreeParams params{1, 16, SORTTREE_KEY_DOUBLE, 1};
  SortTree* t = h->create(h, &params, 0, 0);
  std::vector<Node> nodes(6);
  const double keys[6] = {3, -1, 7, 3, 0.5, -DBL_MAX};
  for (int i = 0; i < 6; ++i) {
    nodes[i].key = keys[i];
    void* in = h->insert(t, &nodes[i]);
    EXPECT_EQ(in, i == 3 ? static_cast<void*>(&nodes[0]) : static_cast<void*>(&nodes[i]));
  }
  std::vector<double> walk;
  for (void* n = h->first(t); n; n = h->next(n)) walk.push_back(static_cast<Node*>(n)->key);
  EXPECT_EQ(walk, (std::vector<double>{-DBL_MAX, -1, 0.5, 3, 7}));
  double k = 7;
  EXPECT_EQ(h->find(t, &k), &nodes[2]);
  h->destroy(t);
  h->base.release(&h->base);
}

// A node's successor comes from its place in the tree, kept at its insert:
// nodes inserted after it, in a walk that has passed it or not, are met in
// their order.
TEST(SortTree, NextMeetsNodesInsertedDuringTheWalk) {
  auto* h = reinterpret_cast<VqSortTree*>(load(u"vqsorttree"));
  SortTreeParams params{1, 16, SORTTREE_KEY_DOUBLE, 1};
  SortTree* t = h->create(h, &params, 0, 0);
  std::vector<Node> nodes(7);
  const double keys[7] = {10, 20, 30, 25, 15, 5, 40};
  for (int i = 0; i < 3; ++i) {
    nodes[i].key = keys[i];
    ASSERT_EQ(h->insert(t, &nodes[i]), &nodes[i]);
  }
  std::vector<double> walk;
  void* n = h->first(t);  // 10
  walk.push_back(static_cast<Node*>(n)->key);
  n = h->next(n);  // 20
  walk.push_back(static_cast<Node*>(n)->key);
  // 25 after the current node, 15 and 5 before it (not met), 40 at the end.
  for (int i = 3; i < 7; ++i) {
    nodes[i].key = keys[i];
    ASSERT_EQ(h->insert(t, &nodes[i]), &nodes[i]);
  }
  for (n = h->next(n); n; n = h->next(n)) walk.push_back(static_cast<Node*>(n)->key);
  EXPECT_EQ(walk, (std::vector<double>{10, 20, 25, 30, 40}));
  // -0 is the key 0: its insert gives the node of 0, whose successor stands.
  Node zero{{}, 0.0}, negative_zero{{}, -0.0};
  ASSERT_EQ(h->insert(t, &zero), &zero);
  EXPECT_EQ(h->insert(t, &negative_zero), &zero);
  EXPECT_EQ(h->next(&zero), &nodes[5]);
  EXPECT_EQ(h->count(t), 8);
  h->destroy(t);
  h->base.release(&h->base);
}

TEST(Report, TableRoundTrip) {
  auto* r = reinterpret_cast<VqReport*>(load(u"vqreport"));
  ReportFactoryOptions o{1, 0, 1};
  ReportFactory* f = r->create_factory(r, &o);
  ReportTableRequest req{"T", "Label", 1};
  ReportTable* t = r->create_table(f, &req);
  ReportColumnRequest c1{"Iter", REPORT_INTEGER, 4}, c2{"Prob", REPORT_DOUBLE, 8}, c3{"Step", REPORT_TEXT, 3};
  ReportColumn* a = r->add_column(t, &c1);
  ReportColumn* b = r->add_column(t, &c2);
  ReportColumn* c = r->add_column(t, &c3);
  int64_t it = 4;
  double v = 0.25;
  r->set_value(a, &it, 1);
  r->set_value(b, &v, 1);
  r->set_text(c, "EM ", 3);
  r->row_done(t);
  EXPECT_STREQ(r->table_name(t), "T");
  EXPECT_EQ(r->row_count(t), 1);
  EXPECT_EQ(r->column_count(t), 3);
  double got;
  ASSERT_EQ(r->cell_value(t, 0, 0, &got), 0);
  EXPECT_EQ(got, 4);
  const char* text;
  int32_t len;
  ASSERT_EQ(r->cell_text(t, 0, 2, &text, &len), 0);
  EXPECT_EQ(std::string(text, len), "EM ");
  r->drop_table(f, &t);
  EXPECT_EQ(t, nullptr);
  r->release_factory(f);
  r->base.release(&r->base);
}

}  // namespace
}  // namespace npmle_test
