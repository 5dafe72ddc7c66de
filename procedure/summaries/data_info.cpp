// DataInfo: a factoid of label and value lines that describes the input of
// the BY group: data set, variables, method, counts of observations, and
// the imputation and bootstrap settings.
#include <cstring>

#include "hostif/message_ids.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/variable_services.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "procedure/tables/table_sequence.h"
#include "support/host/host_access_output.h"

namespace {
// Property of an item shown without a label (its value only).
constexpr uint16_t kPropItemKind = 376;
constexpr int32_t kItemWithoutLabel = 2;
// Title property of a factoid's slot-A naming.
constexpr uint16_t kPropFactoidTitle = 267;

void checked(int status) {
  if (status < 0) check_output_status(status);
}

void add_item(void* factoid, int32_t set, int32_t number, ObjectProperty value) {
  ObjectProperty props[2] = {prop_string(PROP_LABEL, host_msg_text(set, number)), value};
  checked(object_send(factoid, nullptr, MSG_ADD_ITEM, 2, props));
}
// A text of a fixed-size field: the length is kept within the field.
ObjectProperty text_value(const char* text, int32_t length, size_t field = 256) {
  int32_t n = length < 0 ? 0 : length > static_cast<int32_t>(field) ? static_cast<int32_t>(field) : length;
  return prop_string(PROP_VALUE, host_text(text, n));
}
ObjectProperty var_name(const HostVarInfo* vi) {
  return vi != nullptr ? text_value(vi->name, vi->name_length) : text_value("", 0);
}
}  // namespace

int write_data_info_table(const ProcState* state) {
  if (state->output_manager == nullptr) return 0;
  ObjectProperty create[4] = {
      prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
      prop_text(PROP_CLASS_NAME, "factoid", 7),
      prop_out_object(PROP_OUT_OBJECT),
      prop_template_text("Anls.CENSURV.DataInfo"),
  };
  int rc = object_send(state->output_manager, nullptr, MSG_CREATE_OBJECT, 4, create);
  void* f = prop_get_pointer(create[2]);
  if (rc < 0 || f == nullptr) {
    checked(rc);
    return 0;
  }
  ObjectProperty naming[3] = {
      prop_string(PROP_NAME, host_text("DataInfo", 8)),
      prop_string(kPropFactoidTitle, host_msg_text(MSGSET_COMMON, MSG_MODEL_INFORMATION_TITLE)),
      prop_string(PROP_LABEL, host_msg_text(MSGSET_COMMON, MSG_MODEL_INFORMATION_TITLE)),
  };
  checked(object_call_slot_a(f, MSG_SLOT_A_NAME, 3, naming));

  add_item(f, MSGSET_PROC, MSG_DATA_SET_LABEL,
           text_value(state->input_name.text, state->input_name.length, sizeof state->input_name.text));
  if (state->input_label.length > 0) {
    ObjectProperty label[2] = {
        prop_int(kPropItemKind, kItemWithoutLabel),
        text_value(state->input_label.text, state->input_label.length, sizeof state->input_label.text)};
    checked(object_send(f, nullptr, MSG_ADD_ITEM, 2, label));
  }
  add_item(f, MSGSET_COMMON, MSG_LEFT_BOUNDARY_LABEL, var_name(state->time_left_info));
  add_item(f, MSGSET_COMMON, MSG_RIGHT_BOUNDARY_LABEL, var_name(state->time_right_info));
  if (state->n_freq > 0) add_item(f, MSGSET_COMMON, MSG_FREQ_VARIABLE_LABEL, var_name(state->freq_info));
  add_item(f, MSGSET_COMMON, MSG_ESTIMATION_METHOD_LABEL,
           text_value(state->method_name, state->method_name_length, sizeof state->method_name));
  add_item(f, MSGSET_PROC, MSG_OBS_READ_LABEL, prop_int(PROP_VALUE, state->obs_read));
  add_item(f, MSGSET_COMMON, MSG_OBS_USED_LABEL, prop_int(PROP_VALUE, state->rows_written));
  if (state->boot) {
    add_item(f, MSGSET_COMMON, MSG_BOOTSTRAP_SAMPLES_LABEL, prop_int(PROP_VALUE, state->nboot));
    add_item(f, MSGSET_COMMON, MSG_BOOTSTRAP_SEED_LABEL, prop_int(PROP_VALUE, state->boot_seed));
  }
  add_item(f, MSGSET_COMMON, MSG_IMPUTATIONS_SE_LABEL, prop_int(PROP_VALUE, state->nimse));
  if (state->test_statement != nullptr)
    add_item(f, MSGSET_COMMON, MSG_IMPUTATIONS_TESTS_LABEL, prop_int(PROP_VALUE, state->nimtest));
  add_item(f, MSGSET_COMMON, MSG_IMPUTATION_SEED_LABEL, prop_int(PROP_VALUE, state->imputation_seed));
  if (state->test_statement != nullptr)
    add_item(f, MSGSET_COMMON, MSG_TEST_WEIGHTS_LABEL,
             text_value(state->weight_name, state->weight_name_length, sizeof state->weight_name));

  checked(object_send(f, nullptr, MSG_CLOSE_DATA, 0, nullptr));
  checked(object_call_slot_b(f, MSG_RELEASE, 0, nullptr));
  return 0;
}
