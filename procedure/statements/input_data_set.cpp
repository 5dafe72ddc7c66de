// DATA=: the step's input data set, checked usable, with its name and label.
#include <algorithm>
#include <cstring>

#include "hostif/message_ids.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/statements/statement_support.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"

namespace {

void copy_counted(CountedText256* to, const HostCountedText& from) {
  int16_t n = std::clamp<int16_t>(from.length, 0, static_cast<int16_t>(sizeof to->text));
  std::memcpy(to->text, from.text, static_cast<size_t>(n));
  to->length = n;
}
}  // namespace

void read_input_data_set(ProcState* state) {
  const OptionEntry* e = statement_entry(state->proc_statement, PROC_ENTRY_DATA);
  state->input = (e && e->given) ? static_cast<HostDataSet*>(e->items) : nullptr;
  if (!state->input) {
    proc_refuse(state, MSG_NO_INPUT_DATA, STEP_RC_NO_DATA);
    return;
  }
  int32_t ignored = 0;
  host_t203_s59(state->input, &ignored);
  host_t203_s72(state->input);

  int32_t usable = 1;
  host_ds_query(state->input, HOST_DS_ITEM_USABLE, &usable);
  if (usable != 1) {
    proc_refuse(state, 0, STEP_RC_NO_DATA);
    return;
  }
  HostDataSetInfo info{};
  if (host_ds_query(state->input, HOST_DS_ITEM_INFO, &info) != 0) {
    proc_refuse(state, 0, STEP_RC_INVALID);
    return;
  }
  copy_counted(&state->input_label, info.label);
  HostCountedText name{};
  host_ds_query(state->input, HOST_DS_ITEM_NAME, &name);
  copy_counted(&state->input_name, name);
}
