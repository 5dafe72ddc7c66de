// The tables of the test of equality of survival: the score per compared
// level (HomStats), their covariance (HomCov), and the chi-square test
// U'V^-U with its degrees of freedom and p-value (HomTests; HomTests2 when
// strata are compared; StratifiedTests for groups within strata).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/records/model_design.h"
#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/variable_services.h"
#include "procedure/proc_state.h"
#include "procedure/tables/table_sequence.h"
#include "procedure/tables/test_tables.h"
#include "procedure/tables/value_columns.h"
#include "support/math/probability.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

// Output-object slots of ProcState (counted from 1) that hold the table
// being built.
constexpr int kSlotHandle = 2;
constexpr int kSlotStats = 8;
constexpr int kSlotTest = 9;
// Size of one formatted level label and of the "Test" cell. In write_hom_cov the label of level r
// starts at byte 256 * r of the shared buffer block.
constexpr size_t kTextBytes = 256;
constexpr int32_t kHostNumeric = 1;
// Bytes of one entry of the level-label array handed to MSG_MATRIX.
constexpr size_t kLabelEntryBytes = 16;

// Picks the first variable behind the compared levels. Strata and test variables sit in separate
// arrays, and a null result means that no variable is compared or the array is absent;
// variable_label turns that null into a zero-length text.
HostVarInfo* compared_variable(const StepOptions* s, const ComparedLevels& lv) {
  if (lv.vars <= 0) return nullptr;
  if (lv.strata) return s->strata_info ? s->strata_info[0] : nullptr;
  return s->test_info ? s->test_info[0] : nullptr;
}

HostString* variable_label(const HostVarInfo* vi) {
  if (vi == nullptr) return host_text("", 0);
  if (vi->label_length > 0) return host_text(vi->label, vi->label_length);
  return host_text(vi->name, vi->name_length);
}

// Exactly one of the two positions carries r and the other gets -1. Swapping them would look up a
// group index among the strata.
void fill_level(const ProcState* s, const ValueCells& cells, const ComparedLevels& lv, int32_t r) {
  if (lv.strata) fill_value_cells(s, cells, r, -1);
  else fill_value_cells(s, cells, -1, r);
}

// Each column is declared once with the address of its cell, and each row overwrites those same
// cells before table_add_row. The cells therefore have to stay allocated until the table is
// closed.
void write_hom_stats(ProcState* s, const HomogeneityTest* t, const ComparedLevels& lv) {
  ValueCells values = value_cells_alloc(s);
  auto* anls = static_cast<double*>(table_alloc(s, sizeof(double)));
  void* data = table_create(s, "HomStats", host_msg_text(MSGSET_COMMON, MSG_TEST_STATISTICS_TITLE));
  s->out_slot[kSlotStats] = data;
  // Declares only the compared variables. With two strata variables and one test variable, a group
  // comparison declares the single column at index 2.
  for (int32_t k = 0; k < lv.vars; ++k) declare_value_column(s, data, values, lv.first_var + k, false);
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Anls"),
                       prop_label_msg(MSGSET_COMMON, MSG_TEST_STATISTICS_TITLE), prop_cell(anls)});
  void* handle = table_bind(s, data, PROP_POSITIONAL, nullptr, "Anls.CENSURV.HomStats");
  s->out_slot[kSlotHandle] = handle;
  // lv.count can come from the number of strata levels while scores is indexed up to t->n, so the
  // smaller one bounds both arrays: 5 levels and n = 4 give at most 4 rows.
  const int32_t L = std::min(lv.count, t->n);
  for (int32_t r = 0; r < L; ++r) {
    // A negative number drops the level from the table. r still advances, so the remaining scores
    // stay paired with their own levels.
    if (compared_level_number(lv, r) < 0) continue;
    fill_level(s, values, lv, r);
    *anls = t->scores[r];
    table_add_row(data);
  }
  table_close_and_emit(s, data, handle, true);
  s->out_slot[kSlotStats] = s->out_slot[kSlotHandle] = nullptr;
  table_free(s, anls);
  value_cells_free(s, &values);
}

// The level labels of HomCov: with one compared variable its formatted
// values, with several the levels' own labels.
void fill_level_labels(const ProcState* s, const ComparedLevels& lv, unsigned char* array, char* buffers, int32_t L) {
  // A level skipped here, or one beyond L, keeps its zero-filled entry: length 0 and a null text
  // pointer.
  for (int32_t r = 0; r < L; ++r) {
    if (compared_level_number(lv, r) < 0 || lv.records == nullptr) continue;
    const LevelRecord& rec = lv.records[r];
    const char* text = nullptr;
    int32_t length = 0;
    // rec.level_values is read as a single LevelValue, which covers the one-variable case only.
    // Several variables, or absent values or types, fall through to the label of the record.
    if (lv.vars == 1 && rec.level_values != nullptr && rec.var_types != nullptr) {
      const auto* value = static_cast<const LevelValue*>(rec.level_values);
      if (rec.var_types[0] == kHostNumeric) {
        // Every level needs its own buffer because the array stores a pointer to the text and not
        // a copy. With one shared buffer all numeric levels would show the last value formatted.
        char* buf = buffers + kTextBytes * static_cast<size_t>(r);
        std::snprintf(buf, kTextBytes, "%g", value->number);
        length = static_cast<int32_t>(std::strlen(buf));
        while (length > 0 && buf[length - 1] == ' ') --length;
        text = buf;
      } else {
        text = value->text;
        length = value->length;
      }
    } else {
      text = rec.label;
      length = rec.label_length;
    }
    // Keeps a null pointer from being paired with a nonzero length.
    if (text == nullptr) length = 0;
    // The length field of an entry has 16 bits, so longer texts are capped at 65535 instead of
    // wrapping around.
    const auto len16 = static_cast<uint16_t>(std::clamp<int32_t>(length, 0, 0xFFFF));
    // An entry holds the length at byte 2 and the text pointer at byte 8. For r = 2 the entry
    // starts at byte 32, so the length goes to byte 34 and the pointer to byte 40. memcpy is used
    // because the array is raw bytes.
    std::memcpy(array + kLabelEntryBytes * static_cast<size_t>(r) + 2, &len16, sizeof len16);
    std::memcpy(array + kLabelEntryBytes * static_cast<size_t>(r) + 8, &text, sizeof text);
  }
  (void)s;
}

// Unlike the other tables, this one has no data object, columns or rows: the whole L by L matrix
// goes to the output manager in a single MSG_MATRIX message.
void write_hom_cov(const ProcState* s, const HomogeneityTest* t, const ComparedLevels& lv) {
  const int32_t L = t->n;
  auto* array = static_cast<unsigned char*>(table_alloc(s, kLabelEntryBytes * static_cast<size_t>(L)));
  auto* buffers = static_cast<char*>(table_alloc(s, kTextBytes * static_cast<size_t>(L)));
  if (array == nullptr || buffers == nullptr) return;
  fill_level_labels(s, lv, array, buffers, std::min(L, lv.count));
  const HostVarInfo* vi = compared_variable(s, lv);
  // One variable can name the levels itself; several have no common label, so a generic word is
  // used. The literal lengths 7 and 5 must match "Stratum" and "Group".
  HostString* var_label =
      lv.vars == 1 ? variable_label(vi) : host_text(lv.strata ? "Stratum" : "Group", lv.strata ? 7 : 5);
  // The array size and the count passed to object_send must both change when a property is added
  // or removed.
  ObjectProperty props[18] = {
      prop_template_text("Anls.CENSURV.HomCov"),
      prop_name_text("HomCov"),
      prop_string(PROP_LABEL, host_text("Covariance Matrix", 17)),
      prop_pointer(389, OBJ_TYPE_PACKED, t->covariance),
      prop_int(278, 8),
      prop_string(394, var_label),
      prop_int(390, L),
      prop_int(391, L),
      prop_text(105, "sf", 2),
      prop_pointer(408, OBJ_TYPE_DATA_PTR, array),
      prop_pointer(398, OBJ_TYPE_DATA_PTR, array),
      prop_int(371, 2),
      prop_string(267, host_msg_text(MSGSET_COMMON, MSG_TEST_COVARIANCE_TITLE)),
      prop_int(280, 1),
      prop_int(366, 1),
      prop_byte(397, 0),
      prop_string(PROP_DYN_NAME, host_text("Stratum", 7)),
      prop_string(PROP_VALUE, var_label),
  };
  // Both blocks must outlive this call, since the properties point to array and its entries may
  // point into buffers.
  object_send(s->output_manager, nullptr, MSG_MATRIX, 18, props);
  table_free(s, buffers);
  table_free(s, array);
}

// The single row of the chi-square table. The columns are declared with the addresses of these
// members before the values are computed.
struct TestCells {
  double chisq;  // ChiSq
  double df;     // DF
  double prob;   // ProbChiSq
};

// Any kind other than the two tested gets the plain template.
const char* test_template(int32_t kind) {
  if (kind == DESIGN_STRATA) return "Anls.CENSURV.HomTests2";
  if (kind == DESIGN_STRATIFIED) return "Anls.CENSURV.StratifiedTests";
  return "Anls.CENSURV.HomTests";
}

}  // namespace

// Only DESIGN_STRATA compares strata; every other kind, stratified tests included, compares
// groups. In the shared list of value columns the strata variables come first, so with n_strata =
// 2 and n_test = 1 the groups get first_var = 2 and vars = 1.
ComparedLevels compared_levels(const ProcState* s, const HomogeneityTest* t) {
  ComparedLevels lv{};
  lv.strata = t->design_kind == DESIGN_STRATA;
  if (lv.strata) {
    lv.count = s->n_strata_levels;
    lv.records = s->strata_levels;
    lv.numbers = s->stratum_numbers;
    lv.first_var = 0;
    lv.vars = s->n_strata;
  } else {
    lv.count = t->n;
    lv.records = s->group_levels;
    lv.numbers = s->group_numbers;
    lv.first_var = s->n_strata;
    lv.vars = s->n_test;
  }
  return lv;
}

// Without a numbering array each level is its own number, so none is negative and none is skipped
// by the callers.
int32_t compared_level_number(const ComparedLevels& lv, int32_t r) { return lv.numbers != nullptr ? lv.numbers[r] : r; }

int write_homogeneity_tests(ProcState* s) {
  const NpmleResults* results = s->results;
  HomogeneityTest* t = results != nullptr ? results->test : nullptr;
  // Checked before the first table is created, so a failed call emits nothing. The covariance is
  // required even when nodetail suppresses its table.
  if (t == nullptr || t->design_kind == DESIGN_SINGLE || t->n <= 0 || t->covariance == nullptr) {
    proc_raise_rc(s, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  const ComparedLevels lv = compared_levels(s, t);
  if (!s->nodetail) {
    write_hom_stats(s, t, lv);
    write_hom_cov(s, t, lv);
  }
  // The chi-square test.
  auto* cells = static_cast<TestCells*>(table_alloc(s, sizeof(TestCells)));
  auto* name = static_cast<char*>(table_alloc(s, kTextBytes));
  // Limits the stored length to the size of the field, so the copy below cannot read past
  // weight_name. The same length becomes the width of the "Test" column.
  const int32_t name_length = std::clamp<int32_t>(s->weight_name_length, 0, sizeof s->weight_name);
  std::memcpy(name, s->weight_name, static_cast<size_t>(name_length));
  void* data = table_create(s, "HomTests", host_text("Test of Survival Equality", 25));
  s->out_slot[kSlotTest] = data;
  table_declare(data, {prop_type(COLUMN_CHAR), prop_name_text("Test"), prop_label_msg(MSGSET_COMMON, MSG_TEST_LABEL),
                       prop_cell(name), prop_int(PROP_CHAR_LENGTH, name_length)});
  // This column reads the count directly from ProcState, not from a work cell, so nimtest must
  // hold its final value before the row is added.
  table_declare(data, {prop_type(COLUMN_INT), prop_name_text("Imputations"),
                       prop_label_msg(MSGSET_COMMON, MSG_IMPUTATIONS_LABEL), prop_cell(&s->nimtest)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("ChiSq"),
                       prop_label_msg(MSGSET_COMMON, MSG_CHISQ_LABEL), prop_cell(&cells->chisq)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("DF"), prop_label_msg(MSGSET_COMMON, MSG_DF_LABEL),
                       prop_cell(&cells->df)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("ProbChiSq"),
                       prop_label_msg(MSGSET_COMMON, MSG_PROB_CHISQ_LABEL), prop_cell(&cells->prob)});
  void* handle = table_bind(s, data, PROP_POSITIONAL, nullptr, test_template(t->design_kind));
  s->out_slot[kSlotHandle] = handle;
  // The sign is dropped before the checks: -2.5 is reported and tested as 2.5.
  cells->chisq = std::fabs(t->statistic);
  cells->df = t->df;
  // The negated comparison also catches a NaN df. With df = 0 and a statistic of 3.2 the row keeps
  // 3.2 and only the p-value is missing; with a NaN statistic both are missing.
  if (!(cells->df > 0) || !std::isfinite(cells->chisq)) {
    // No degrees of freedom, or no usable statistic: no p-value.
    cells->prob = ordinary_missing();
    if (!std::isfinite(cells->chisq)) cells->chisq = ordinary_missing();
  } else if (!(cells->chisq > 0)) {
    // After fabs and the finite check only a statistic of exactly 0 gets here, and its upper tail
    // probability is 1.
    cells->prob = 1.0;
  } else {
    // For example, a statistic of 5.99 with df = 2 gives about 0.05. The cast drops any fraction
    // of df.
    cells->prob = chisq_upper_prob(cells->chisq, static_cast<int>(cells->df));
  }
  // Also stores the p-value in the results, missing value included, which is why t is not const
  // here.
  t->p_value = cells->prob;
  table_add_row(data);
  table_close_and_emit(s, data, handle, true);
  s->out_slot[kSlotTest] = s->out_slot[kSlotHandle] = nullptr;
  table_free(s, name);
  table_free(s, cells);
  return 0;
}
