// A host that refuses the design library's own row layouts (its reader, a
// column, the layout's end): the BY group is not read with the refused
// values as zeros, whichever way it is read (one observation at a time, in
// blocks, or a plain design in batches); the step ends with 1008 after the
// ERROR that says what could not be read.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "tests/procedure/reader/reader_fixture.h"
#include "tests/support/table_swap.h"

using reader_test::ReaderWorld;

namespace {

enum class Refusal { reader, time_column, formatted_column, layout_end };
Refusal g_refusal;
int g_number = 0;  // the variable whose column is refused
int g_refused = 0;
int (*g_create)(HostDataSet*, int, HostRowReader**, int) = nullptr;
int (*g_add_column)(HostRowReader*, int, int, int, int, int, int, int) = nullptr;
int (*g_layout_end)(HostRowReader*) = nullptr;

// The design's readers ask for a capacity other than their count of
// columns; the block readers ask for their count (as block_reading_test
// tells them apart), and are left alone.
bool design_reader(int capacity, int count) { return capacity != count; }
std::set<const HostRowReader*> g_design_readers;

int refusing_create(HostDataSet* ds, int capacity, HostRowReader** reader, int count) {
  if (design_reader(capacity, count) && g_refusal == Refusal::reader) {
    ++g_refused;
    return 1;
  }
  const int rc = g_create(ds, capacity, reader, count);
  if (rc == 0 && design_reader(capacity, count)) g_design_readers.insert(*reader);
  return rc;
}
int refusing_add_column(HostRowReader* r, int number, int offset, int a, int width, int kind, int b, int c) {
  const bool refused = g_design_readers.count(r) != 0 && number == g_number &&
                       ((g_refusal == Refusal::time_column && kind == HOST_COLUMN_RAW) ||
                        (g_refusal == Refusal::formatted_column && kind == HOST_COLUMN_FORMATTED));
  if (!refused) return g_add_column(r, number, offset, a, width, kind, b, c);
  ++g_refused;
  return 1;
}
int refusing_layout_end(HostRowReader* r) {
  const int rc = g_layout_end(r);
  if (g_design_readers.count(r) == 0 || g_refusal != Refusal::layout_end) return rc;
  ++g_refused;
  return 1;
}

TEST(RefusedDesignLayout, EndsTheStepWithTheError) {
  struct Case {
    const char* name;
    bool grouping;  // STRATA s and TEST g (the levelization reads first)
    bool blocks;    // the host offers block reading
    Refusal refusal;
    const char* variable;
    const char* error;
  };
  const char* kNotReadable = "ERROR: The observations of the input data set cannot be read.";
  const char* kTimeNotReadable = "ERROR: The values of variable r cannot be read from the input data set.";
  const Case cases[] = {
      {"plain, one at a time, reader refused", false, false, Refusal::reader, "", kNotReadable},
      {"plain, one at a time, TIME column refused", false, false, Refusal::time_column, "r", kTimeNotReadable},
      {"plain, one at a time, layout's end refused", false, false, Refusal::layout_end, "", kNotReadable},
      {"plain, in batches, reader refused", false, true, Refusal::reader, "", kNotReadable},
      {"plain, in batches, TIME column refused", false, true, Refusal::time_column, "r", kTimeNotReadable},
      {"grouping, one at a time, layout's end refused", true, false, Refusal::layout_end, "", kNotReadable},
      {"grouping, in blocks, TIME column refused", true, true, Refusal::time_column, "r", kTimeNotReadable},
      {"grouping, in blocks, formatted TEST column refused", true, true, Refusal::formatted_column, "g",
       "ERROR: The formatted values of variable g cannot be read from the input data set."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    censurv_test::TestHost host;
    ReaderWorld w("l,r,s,g\n1,2,1,A\n3,5,2,B\n2,4,1,B\n");
    w.time("l", "r");
    if (k.grouping) w.grouping({"s"}, {"g"});
    g_refusal = k.refusal;
    g_number = *k.variable ? w.number(k.variable) : 0;
    g_refused = 0;
    g_design_readers.clear();
    glue_test::TableSwap<DataSetServices> table(HOST_TABLE_DATASET);
    g_create = table->row_reader_create;
    g_add_column = table->row_add_column;
    g_layout_end = table->row_layout_end;
    table->row_reader_create = refusing_create;
    table->row_add_column = refusing_add_column;
    table->row_layout_end = refusing_layout_end;
    if (!k.blocks) table->size = offsetof(DataSetServices, row_fetch_block);
    host.take_log();
    w.run_expecting_end(STEP_RC_NO_DATA);
    const std::string log = host.take_log();
    EXPECT_GT(g_refused, 0);
    const size_t at = log.find(k.error);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(at, log.rfind(k.error)) << log;
  }
}

}  // namespace
