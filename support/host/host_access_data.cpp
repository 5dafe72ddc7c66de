// Wrappers of the host's data-set, output-data-set and variable services.
#include "support/host/host_access_data.h"

#include <cstddef>

#include "support/host/host_access.h"

namespace {
const VariableServices* vars() { return host_table<VariableServices>(HOST_TABLE_VARIABLE); }
const DataSetServices* ds_table() { return host_table<DataSetServices>(HOST_TABLE_DATASET); }
const DataSetAuxServices* aux() { return host_table<DataSetAuxServices>(HOST_TABLE_DATASET_AUX); }
}  // namespace

// The three look-ups answer -1 when the host has no variable table or
// leaves the slot empty, so a design built without one fails its look-ups.
int host_var_info(HostDataSet* ds, int number, HostVarInfo** info) {
  const VariableServices* t = vars();
  if (t == nullptr || t->var_info == nullptr) return -1;
  return t->var_info(ds, number, info);
}
int host_find_variable(HostDataSet* ds, const char* name, int length, int* number, int flags) {
  const VariableServices* t = vars();
  if (t == nullptr || t->find_variable == nullptr) return -1;
  return t->find_variable(ds, name, length, number, flags);
}
int host_declare_vars(HostDataSet* ds, int mode, const int* numbers, int count) {
  const VariableServices* t = vars();
  if (t == nullptr || t->declare_vars == nullptr) return -1;
  return t->declare_vars(ds, mode, numbers, count);
}
int host_bind_var_format(SessionRecord* session, const char* locale, HostDataSet* ds, int mode, const int* numbers,
                         int count, int flags, ValueFormatEngine* engine) {
  return vars()->bind_var_format(session, locale, ds, mode, numbers, count, flags, engine);
}
void host_release_var_format(HostFormatBinding* binding) { vars()->release_var_format(binding); }
int host_ufile_open(HostUtilityFile** file, int flags) { return vars()->ufile_open(file, flags); }
int host_ufile_write(HostUtilityFile* file, const void* source, size_t bytes) {
  return vars()->ufile_write(file, source, bytes);
}
int host_ufile_reset(HostUtilityFile* file, int flags) { return vars()->ufile_reset(file, flags); }
int host_ufile_seek(HostUtilityFile* file, int64_t offset) { return vars()->ufile_seek(file, offset); }
int host_ufile_read(HostUtilityFile* file, void* destination, size_t bytes) {
  return vars()->ufile_read(file, destination, bytes);
}
int host_ufile_close(HostUtilityFile* file, int mode) { return vars()->ufile_close(file, mode); }

int host_ds_query(HostDataSet* ds, int item, void* out) { return ds_table()->query(ds, item, out); }
int host_t203_s59(HostDataSet* ds, int32_t* state) { return ds_table()->t203_s59(ds, state); }
int host_t203_s72(HostDataSet* ds) { return ds_table()->t203_s72(ds); }
int host_row_reader_create(HostDataSet* ds, int capacity, HostRowReader** reader, int count) {
  return ds_table()->row_reader_create(ds, capacity, reader, count);
}
int host_row_add_column(HostRowReader* reader, int number, int offset, int reserved1, int width, int kind,
                        int reserved2, int reserved3) {
  return ds_table()->row_add_column(reader, number, offset, reserved1, width, kind, reserved2, reserved3);
}
int host_row_layout_end(HostRowReader* reader) { return ds_table()->row_layout_end(reader); }
int host_row_fetch(HostRowReader* reader, void* row) { return ds_table()->row_fetch(reader, row); }
void host_row_reader_release(HostRowReader* reader) { ds_table()->row_reader_release(reader); }
int host_get_num_value(HostDataSet* ds, int number, double* value) {
  return ds_table()->get_num_value(ds, number, value);
}
int host_get_char_value(HostDataSet* ds, int number, int length, char* buffer) {
  return ds_table()->get_char_value(ds, number, length, buffer);
}
int host_get_formatted_value(HostDataSet* ds, int number, int width, char* buffer) {
  return ds_table()->get_formatted_value(ds, number, width, buffer);
}
int host_read_next_record(HostDataSet* ds, int request) { return ds_table()->read_next_record(ds, request); }
int host_source_start_pass(HostDataSet* ds, int flags) { return ds_table()->source_start_pass(ds, flags); }
int host_read_spooled_record(HostDataSet* ds, int request) { return ds_table()->read_spooled_record(ds, request); }
void host_report_io_error(HostDataSet* ds, int status, int operation) {
  ds_table()->report_io_error(ds, status, operation);
}
bool host_row_fetch_block_offered() {
  const DataSetServices* t = ds_table();
  // A table older than the slot records a size that does not reach it.
  return t != nullptr && t->size >= offsetof(DataSetServices, row_fetch_block) + sizeof t->row_fetch_block &&
         t->row_fetch_block != nullptr;
}
int64_t host_row_fetch_block(HostRowReader* reader, int64_t first, int64_t count, void* rows, int64_t stride) {
  if (!host_row_fetch_block_offered()) return -1;
  return ds_table()->row_fetch_block(reader, first, count, rows, stride);
}

int host_writer_create(HostDataSet* ds, int columns, int flags, HostDataSetWriter** writer) {
  return aux()->writer_create(ds, columns, flags, writer);
}
void host_column_desc_init(HostColumnDesc* desc) { aux()->column_desc_init(desc); }
int host_writer_add_column(HostDataSetWriter* writer, const void* desc, int reserved1, void* cell, int length,
                           int reserved2, int reserved3) {
  return aux()->writer_add_column(writer, desc, reserved1, cell, length, reserved2, reserved3);
}
int host_writer_columns_end(HostDataSetWriter* writer) { return aux()->writer_columns_end(writer); }
int host_t205_s19(HostDataSet* ds, int flags) { return aux()->t205_s19(ds, flags); }
int host_write_row(HostDataSetWriter* writer, int flags) { return aux()->write_row(writer, flags); }
int host_writer_copy_vars(HostDataSetWriter* writer, HostDataSet* input, const int* numbers, int count, int extra) {
  return aux()->writer_copy_vars(writer, input, numbers, count, extra);
}
