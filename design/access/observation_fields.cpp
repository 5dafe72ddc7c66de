// Reading observations for the design library: the next-observation
// routines and the letter-driven field accessor over two row layouts (raw,
// and formatted with the CLASS variables' formatted values), each built once
// per context and filled by one host fetch per observation.
#include <cstdarg>
#include <cstring>

#include "design/records/design_host.h"
#include "support/host/host_access_data.h"
#include "design/access/level_context.h"
#include "design/records/format_width.h"
#include "design/records/missing_test.h"
#include "hostif/message_ids.h"
#include "hostif/missing_value.h"

namespace {

constexpr int SLOT = 8;  // bytes of a numeric slot
// What the host's row_reader_create returns when it has no memory for a reader.
constexpr int kReaderNoMemory = 2;

bool is_numeric(const DesignVariable& v) { return v.info == nullptr || v.info->type != HOST_VAR_CHARACTER; }
int char_length(const DesignVariable& v) { return v.info ? v.info->length : SLOT; }

// Offsets of the slots of a row layout, in their fixed order.
struct RowLayout {
  int continuous = 0;    // first continuous slot
  int model_value = -1;  // model_value_var, or -1
  int extras = 0;        // first extra slot
  int aux1 = -1, aux2 = -1;
  int formatted = -1;  // first formatted CLASS value (formatted layout only)
  int weights = 0;     // first weight slot
  int freq = 0;        // frequency slot
  int raw_class = 0;   // first raw CLASS value
  int size = 0;        // bytes of the row
};

RowLayout layout_of(const LevelContext* c, bool formatted) {
  const ModelDesign* d = c->design;
  RowLayout l;
  int at = 0;
  l.continuous = at;
  at += SLOT * d->continuous_count;
  if (c->model_value_var) {
    l.model_value = at;
    at += SLOT;
  }
  l.extras = at;
  at += SLOT * c->extra_count;
  if (c->aux_value_var_1) {
    l.aux1 = at;
    at += SLOT;
  }
  if (c->aux_value_var_2) {
    l.aux2 = at;
    at += SLOT;
  }
  if (formatted) {
    l.formatted = at;
    for (int i = 0; i < d->class_count; ++i) at += d->class_vars[i].formatted_width;
  }
  l.weights = at;
  at += SLOT * (c->weight_count > 0 ? c->weight_count : 1);
  l.freq = at;
  at += SLOT;
  l.raw_class = at;
  for (int i = 0; i < d->class_count; ++i) at += is_numeric(d->class_vars[i]) ? SLOT : char_length(d->class_vars[i]);
  l.size = at;
  return l;
}

// The ERROR of a refused column, naming its variable.
void say_column_refused(const DesignVariable& v, int kind) {
  HostMsgArg a = host_arg_text(v.info->name, v.info->name_length);
  host_message(MSGSET_DESIGN, kind == HOST_COLUMN_FORMATTED ? MSG_FORMATTED_NOT_READABLE : MSG_VARIABLE_NOT_READABLE,
               &a, 1);
}

// Builds one layout's reader and row buffer: 0, or the step return code
// when the host refuses the reader, a column or the layout's end, or the
// row buffer (the ERROR said which). A refused column would otherwise read
// as zeros or blanks in every observation; the refused reader is released.
int build_layout(LevelContext* c, bool formatted) {
  ModelDesign* d = c->design;
  DesignInput* in = c->input;
  HostDataSet* ds = in->data_set;
  const RowLayout l = layout_of(c, formatted);
  const int extras = c->extra_count, weights = c->weight_count, cont = d->continuous_count, cls = d->class_count;
  int capacity, count;
  if (formatted) {
    capacity = extras + weights + cont + 2 * cls + 4 - (c->model_value_var ? 0 : 1) - (c->aux_value_var_1 ? 0 : 1);
    count = cls;
  } else {
    capacity = extras + weights + cont + cls + 2 + (c->aux_value_var_1 ? 1 : 0) + (c->model_value_var ? 1 : 0);
    count = extras + weights + cont + cls;
  }
  HostRowReader* reader = nullptr;
  const int created = host_row_reader_create(ds, capacity, &reader, count);
  if (created != 0 || reader == nullptr) {
    // 2: the host had no memory for the reader.
    const bool memory = created == kReaderNoMemory;
    host_message(MSGSET_DESIGN, memory ? MSG_NO_MEMORY_FOR_OBSERVATIONS : MSG_OBSERVATIONS_NOT_READABLE);
    return memory ? STEP_RC_NO_MEMORY : STEP_RC_NO_DATA;
  }
  // The first refused column is reported; the layout is not used then.
  bool refused = false;
  auto add_column = [&](const DesignVariable& v, int offset, int width, int kind) {
    if (refused || host_row_add_column(reader, v.info->number, offset, 0, width, kind, 0, 0) == 0) return;
    say_column_refused(v, kind);
    refused = true;
  };
  auto add_raw = [&](const DesignVariable* v, int offset, int width) {
    if (v != nullptr && v->info != nullptr) add_column(*v, offset, width, HOST_COLUMN_RAW);
  };
  for (int k = 0; k < cont; ++k) add_raw(&d->continuous_vars[k], l.continuous + SLOT * k, SLOT);
  if (c->model_value_var) add_raw(c->model_value_var, l.model_value, SLOT);
  for (int k = 0; k < extras; ++k)
    if (c->extra_vars[k].info != nullptr && is_numeric(c->extra_vars[k]))
      add_raw(&c->extra_vars[k], l.extras + SLOT * k, SLOT);
  if (c->aux_value_var_1) add_raw(c->aux_value_var_1, l.aux1, SLOT);
  if (c->aux_value_var_2) add_raw(c->aux_value_var_2, l.aux2, SLOT);
  if (formatted) {
    int at = l.formatted;
    for (int i = 0; i < cls; ++i) {
      DesignVariable& v = d->class_vars[i];
      if (v.info != nullptr && !refused) {  // after a refusal nothing more is read, nor warned of
        host_declare_vars(ds, HOST_DECLARE_READ, &v.info->number, 1);
        warn_formatted_width(&v);
        add_column(v, at, v.formatted_width, HOST_COLUMN_FORMATTED);
      }
      at += v.formatted_width;
    }
  }
  for (int k = 0; k < weights; ++k) add_raw(&c->weight_vars[k], l.weights + SLOT * k, SLOT);
  if (c->freq_var) add_raw(c->freq_var, l.freq, SLOT);
  int at = l.raw_class;
  for (int i = 0; i < cls; ++i) {
    DesignVariable& v = d->class_vars[i];
    int width = is_numeric(v) ? SLOT : char_length(v);
    if (!formatted && !refused && is_numeric(v)) warn_formatted_width(&v);
    add_raw(&v, at, width);
    at += width;
  }
  if (!refused && host_row_layout_end(reader) != 0) {
    host_message(MSGSET_DESIGN, MSG_OBSERVATIONS_NOT_READABLE);
    refused = true;
  }
  auto* row = refused ? nullptr
                      : static_cast<uint8_t*>(host_pool_alloc(design_host::general_pool(), l.size > 0 ? l.size : SLOT,
                                                              HOST_BLOCK_ZEROED));
  if (row == nullptr) {
    if (!refused) host_message(MSGSET_DESIGN, MSG_NO_MEMORY_FOR_OBSERVATIONS);
    host_row_reader_release(reader);
    return refused ? STEP_RC_NO_DATA : STEP_RC_NO_MEMORY;
  }
  if (formatted) {
    if (in->formatted_row) host_pool_free(design_host::general_pool(), in->formatted_row);
    in->formatted_reader = reader;
    in->formatted_row = row;
    c->formatted_row_size = l.size;
  } else {
    if (in->raw_row) host_pool_free(design_host::general_pool(), in->raw_row);
    in->raw_reader = reader;
    in->raw_row = row;
    c->raw_row_size = l.size;
  }
  return 0;
}

double slot_value(const uint8_t* row, int offset) {
  double x;
  std::memcpy(&x, row + offset, SLOT);
  return x;
}

}  // namespace

int obs_layout_buffers(LevelContext* c, int formatted) {
  DesignInput* in = c->input;
  if (in == nullptr || in->data_set == nullptr) return 0;
  // A refusal is reported once: the layouts are not asked for again.
  if (in->read_status != 0) return in->read_status;
  int rc = 0;
  if (formatted && in->formatted_reader == nullptr) rc = build_layout(c, true);
  if (rc == 0 && in->raw_reader == nullptr) rc = build_layout(c, false);
  in->read_status = rc;
  return rc;
}

int obs_read_status(const LevelContext* c) { return c->input != nullptr ? c->input->read_status : 0; }

int obs_read_next(LevelContext* c) {
  if (c->input == nullptr || c->input->data_set == nullptr || c->input->read_status != 0) return 0;
  // A failed read is reported by the host and ends the reading loop.
  return host_read_next_record(c->input->data_set, HOST_READ_REQUEST_NEXT) == HOST_READ_OK ? 1 : 0;
}

int obs_read_next_spooled(LevelContext* c) {
  if (c->input == nullptr || c->input->data_set == nullptr || c->input->read_status != 0) return 0;
  return host_read_spooled_record(c->input->data_set, HOST_READ_REQUEST_NEXT) == HOST_READ_OK ? 1 : 0;
}

int obs_get_fields(LevelContext* c, const char* letters, ...) {
  ModelDesign* d = c->design;
  level_context_normalise_weights(c);
  const bool formatted = c->formatted_mode != 0 || std::strchr(letters, 'c') != nullptr;
  if (obs_layout_buffers(c, formatted ? 1 : 0) != 0) return 0;
  DesignInput* in = c->input;
  HostRowReader* reader = formatted ? in->formatted_reader : in->raw_reader;
  uint8_t* row = formatted ? in->formatted_row : in->raw_row;
  if (reader == nullptr || row == nullptr) return 0;
  if (host_row_fetch(reader, row) != 0) return 0;
  const RowLayout l = layout_of(c, formatted);

  // The single entries always take their values.
  if (c->model_value_var) c->model_value_var->centre = slot_value(row, l.model_value);
  if (c->aux_value_var_1) c->aux_value_var_1->centre = slot_value(row, l.aux1);
  if (c->aux_value_var_2) c->aux_value_var_2->centre = slot_value(row, l.aux2);

  va_list ap;
  va_start(ap, letters);
  for (const char* p = letters; *p != '\0'; ++p) {
    void* out = va_arg(ap, void*);
    if (out == nullptr) continue;
    switch (*p) {
      case 'z':
        std::memcpy(out, row + l.continuous, SLOT * d->continuous_count);
        break;
      case 'y':
        std::memcpy(out, row + l.extras, SLOT * c->extra_count);
        break;
      case 'c': {
        auto** buffers = static_cast<char**>(out);
        int at = l.formatted;
        for (int i = 0; i < d->class_count; ++i) {
          std::memcpy(buffers[i], row + at, d->class_vars[i].formatted_width);
          at += d->class_vars[i].formatted_width;
        }
        break;
      }
      case 'u': {
        auto* values = static_cast<double*>(out);
        int at = l.raw_class, k = 0;
        for (int i = 0; i < d->class_count; ++i) {
          const DesignVariable& v = d->class_vars[i];
          if (is_numeric(v)) values[k++] = slot_value(row, at);
          at += is_numeric(v) ? SLOT : char_length(v);
        }
        break;
      }
      case 'b': {
        auto* slots = static_cast<RawTextSlot*>(out);
        int at = l.raw_class, k = 0;
        for (int i = 0; i < d->class_count; ++i) {
          const DesignVariable& v = d->class_vars[i];
          if (!is_numeric(v)) std::memcpy(slots[k++].buffer, row + at, char_length(v));
          at += is_numeric(v) ? SLOT : char_length(v);
        }
        break;
      }
      case 'w': {
        if (c->weight_count <= 0) break;
        double sum = 0;
        bool missing = false;
        for (int k = 0; k < c->weight_count; ++k) {
          double w = slot_value(row, l.weights + SLOT * k);
          if (is_missing_value(w)) missing = true;
          else sum += w;
        }
        *static_cast<double*>(out) = missing ? ordinary_missing() : sum / c->weight_count;
        break;
      }
      case 'f':
        if (c->freq_var) *static_cast<double*>(out) = slot_value(row, l.freq);
        break;
      default:
        break;
    }
  }
  va_end(ap);
  return 1;
}
