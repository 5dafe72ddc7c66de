// The design library's row layouts under a host that refuses part of them:
// the reader, a raw column, a formatted column, the layout's end, or the
// row buffer. A refused column would leave its slot zeroed (or blank) in
// every observation; instead the reading ends with an ERROR that says what
// could not be read, and the levelization returns a failure the reader
// turns into the step's return code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/access/level_context.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_threads.h"
#include "design/records/missing_test.h"
#include "hostif/services/dataset_services.h"
#include "hostif/services/runtime_services.h"
#include "support/host/host_access.h"
#include "tests/design/design_fixture.h"
#include "tests/design/written_effects.h"
#include "tests/support/table_swap.h"

using design_test::bind_survival_roles;
using design_test::DesignWorld;
using design_test::ScopedOption;

namespace {

// g character, s numeric, l and r the time boundaries, f a frequency.
const char* kData =
    "g,s,l,r,f\n"
    "b,10,1,2,1\n"
    "a,2,3,.,2\n"
    "b,-1,0,5,1\n";

enum class Refusal { reader, reader_memory, raw_column, formatted_column, layout_end, row_buffer };

// What the stand-in host refuses, and what it saw.
struct Refusing {
  Refusal what = Refusal::reader;
  int number = 0;  // the variable whose column is refused
  int refused = 0;
  int created = 0, released = 0;
} g_host_state;

int (*g_create)(HostDataSet*, int, HostRowReader**, int) = nullptr;
int (*g_add_column)(HostRowReader*, int, int, int, int, int, int, int) = nullptr;
int (*g_layout_end)(HostRowReader*) = nullptr;
void (*g_release)(HostRowReader*) = nullptr;

int refusing_create(HostDataSet* ds, int capacity, HostRowReader** reader, int count) {
  if (g_host_state.what == Refusal::reader || g_host_state.what == Refusal::reader_memory) {
    ++g_host_state.refused;
    return g_host_state.what == Refusal::reader ? 1 : 2;  // 2: the host's "no memory"
  }
  const int rc = g_create(ds, capacity, reader, count);
  if (rc == 0) ++g_host_state.created;
  return rc;
}
int refusing_add_column(HostRowReader* r, int number, int offset, int a, int width, int kind, int b, int c) {
  const Refusal column = kind == HOST_COLUMN_FORMATTED ? Refusal::formatted_column : Refusal::raw_column;
  if (g_host_state.what == column && number == g_host_state.number) {
    ++g_host_state.refused;
    return 1;
  }
  return g_add_column(r, number, offset, a, width, kind, b, c);
}
int refusing_layout_end(HostRowReader* r) {
  const int rc = g_layout_end(r);
  if (g_host_state.what != Refusal::layout_end) return rc;
  ++g_host_state.refused;
  return 1;
}
void counting_release(HostRowReader* r) {
  ++g_host_state.released;
  g_release(r);
}

// A pool whose every allocation is refused (the row buffers' pool).
void* refuse_block(HostPool* pool, size_t size, uint32_t flags) {
  (void)pool;
  (void)size;
  (void)flags;
  ++g_host_state.refused;
  return nullptr;
}

TEST(ObservationFields, RefusedLayoutEndsTheReadingWithAnError) {
  struct Case {
    const char* name;
    Refusal what;
    const char* variable;  // whose column is refused
    const char* error;     // the log line
  };
  const Case cases[] = {
      {"reader refused", Refusal::reader, "", "ERROR: The observations of the input data set cannot be read."},
      {"reader refused for want of memory", Refusal::reader_memory, "",
       "ERROR: There is not enough memory to read the observations of the input data set."},
      {"TIME variable's column refused", Refusal::raw_column, "l",
       "ERROR: The values of variable l cannot be read from the input data set."},
      {"frequency column refused", Refusal::raw_column, "f",
       "ERROR: The values of variable f cannot be read from the input data set."},
      {"numeric CLASS variable's raw column refused", Refusal::raw_column, "s",
       "ERROR: The values of variable s cannot be read from the input data set."},
      {"CLASS variable's formatted column refused", Refusal::formatted_column, "g",
       "ERROR: The formatted values of variable g cannot be read from the input data set."},
      {"layout's end refused", Refusal::layout_end, "",
       "ERROR: The observations of the input data set cannot be read."},
      {"row buffer refused", Refusal::row_buffer, "",
       "ERROR: There is not enough memory to read the observations of the input data set."},
  };
  // Threaded, the levelization reads the raw layout only (by raw value):
  // its readers are refused as the single-threaded pass's are.
  for (bool threaded : {false, true})
    for (const Case& k : cases) {
      if (threaded && k.what == Refusal::formatted_column) continue;
      SCOPED_TRACE(std::string(k.name) + (threaded ? ", threaded" : ""));
      censurv_test::TestHost host;
      ScopedOption threads("THREADS", threaded ? "1" : "0");
      ScopedOption cpus("CPUCOUNT", "2");
      halvex::macro_set("_testthreadzlev", threaded ? "1" : "");
      DesignWorld w(kData);
      bind_survival_roles(w);
      g_host_state = Refusing{k.what, *k.variable ? w.number(k.variable) : 0};
      glue_test::TableSwap<DataSetServices> table(HOST_TABLE_DATASET);
      g_create = table->row_reader_create;
      g_add_column = table->row_add_column;
      g_layout_end = table->row_layout_end;
      g_release = table->row_reader_release;
      table->row_reader_create = refusing_create;
      table->row_add_column = refusing_add_column;
      table->row_layout_end = refusing_layout_end;
      table->row_reader_release = counting_release;
      // The design's own tables come from the input's pool; the row buffers
      // from the general pool, which refuses every block in the last case.
      HostPool* own = host_pool_create(4096, 4096, 0);
      w.context().input->pool = own;
      HostPoolOps refusing_ops = *g_host->general_pool->ops;
      refusing_ops.allocate = refuse_block;
      const HostPoolOps* saved_ops = g_host->general_pool->ops;
      if (k.what == Refusal::row_buffer) g_host->general_pool->ops = &refusing_ops;
      host.take_log();

      const int rc = levelize_design(&w.context());
      g_host->general_pool->ops = saved_ops;
      halvex::macro_set("_testthreadzlev", "");
      // The workers of a threaded pass are stopped (the general pool gives
      // the threads no record in the last case: that pass is not threaded).
      if (const LevelizeThreads* t = w.context().threads) {
        EXPECT_EQ(t->slots, nullptr);
      }
      if (k.what != Refusal::row_buffer) {
        EXPECT_EQ(w.context().threaded, threaded ? 1 : 0);
      }
      const std::string log = host.take_log();
      EXPECT_EQ(rc, LEVELIZE_READ_FAILED);
      EXPECT_GT(g_host_state.refused, 0);
      // One ERROR, said once: the layout is not asked for again.
      const size_t at = log.find(k.error);
      EXPECT_NE(at, std::string::npos) << log;
      EXPECT_EQ(at, log.rfind(k.error)) << log;
      EXPECT_EQ(log.find("ERROR: "), log.rfind("ERROR: ")) << log;
      // No reader is left over from the refused layout.
      EXPECT_EQ(g_host_state.created, g_host_state.released);
      EXPECT_EQ(w.context().input->formatted_reader, nullptr);
      EXPECT_EQ(w.context().input->raw_reader, nullptr);

      // The reading stays ended: no observation is current and no field is
      // read, though the group has three observations.
      host_ds_start_pass(w.ds(), HOST_PASS_REWIND);
      EXPECT_EQ(obs_read_next(&w.context()), 0);
      double freq = -1;
      EXPECT_EQ(obs_get_fields(&w.context(), "f", static_cast<void*>(&freq)), 0);
      EXPECT_EQ(freq, -1);
      const bool memory = k.what == Refusal::row_buffer || k.what == Refusal::reader_memory;
      EXPECT_EQ(obs_read_status(&w.context()), memory ? STEP_RC_NO_MEMORY : STEP_RC_NO_DATA);
      EXPECT_EQ(host.take_log().find("ERROR: "), std::string::npos);
      host_pool_destroy(own);
    }
}

// The same host without refusals reads every value of the three
// observations into its slot, as the data show them.
TEST(ObservationFields, AcceptedLayoutReadsEveryValue) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  bind_survival_roles(w);
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(obs_read_status(&w.context()), 0);
  host_ds_start_pass(w.ds(), HOST_PASS_REWIND);
  struct Want {
    double l, r, f, s;
    const char* g;
  };
  const Want want[] = {{1, 2, 1, 10, "b"}, {3, -1, 2, 2, "a"}, {0, 5, 1, -1, "b"}};
  for (const Want& x : want) {
    ASSERT_EQ(obs_read_next(&w.context()), 1);
    double extra[2] = {-7, -7}, freq = -7, numbers[1] = {-7};
    char text[8] = "???????";
    RawTextSlot slot{text, 1};
    ASSERT_EQ(obs_get_fields(&w.context(), "yfub", static_cast<void*>(extra), static_cast<void*>(&freq),
                             static_cast<void*>(numbers), static_cast<void*>(&slot)),
              1);
    EXPECT_EQ(extra[0], x.l);
    if (x.r >= 0) EXPECT_EQ(extra[1], x.r);
    else EXPECT_TRUE(is_missing_value(extra[1]));
    EXPECT_EQ(freq, x.f);
    EXPECT_EQ(numbers[0], x.s);
    EXPECT_EQ(text[0], x.g[0]);
  }
  EXPECT_EQ(obs_read_next(&w.context()), 0);
}

}  // namespace
