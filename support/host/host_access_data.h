// The module's wrappers of the host's data-set (203), output-data-set (205)
// and variable (39) services. Each marks its table's usage flag, then calls
// the slot; results are the host's (see the service headers).
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/services/dataset_aux_services.h"
#include "hostif/services/dataset_services.h"
#include "hostif/services/variable_services.h"

// ---- table 39: variables, format bindings, utility files -----------------
int host_var_info(HostDataSet* ds, int number, HostVarInfo** info);
int host_find_variable(HostDataSet* ds, const char* name, int length, int* number, int flags);
int host_declare_vars(HostDataSet* ds, int mode, const int* numbers, int count);
int host_bind_var_format(SessionRecord* session, const char* locale, HostDataSet* ds, int mode, const int* numbers,
                         int count, int flags, ValueFormatEngine* engine);
void host_release_var_format(HostFormatBinding* binding);
int host_ufile_open(HostUtilityFile** file, int flags);
int host_ufile_write(HostUtilityFile* file, const void* source, size_t bytes);
int host_ufile_reset(HostUtilityFile* file, int flags);
int host_ufile_seek(HostUtilityFile* file, int64_t offset);
int host_ufile_read(HostUtilityFile* file, void* destination, size_t bytes);
int host_ufile_close(HostUtilityFile* file, int mode);

// ---- table 203: data sets, values, row readers ----------------------------
int host_ds_query(HostDataSet* ds, int item, void* out);
// Readies the input data set for the step (*state: 0 or an error code).
int host_t203_s59(HostDataSet* ds, int32_t* state);
// Forgets any pass in progress: the step starts from the first BY group.
int host_t203_s72(HostDataSet* ds);
int host_row_reader_create(HostDataSet* ds, int capacity, HostRowReader** reader, int count = 0);
int host_row_add_column(HostRowReader* reader, int number, int offset, int reserved1, int width, int kind,
                        int reserved2, int reserved3);
int host_row_layout_end(HostRowReader* reader);
int host_row_fetch(HostRowReader* reader, void* row);
void host_row_reader_release(HostRowReader* reader);
int host_get_num_value(HostDataSet* ds, int number, double* value);
int host_get_char_value(HostDataSet* ds, int number, int length, char* buffer);
int host_get_formatted_value(HostDataSet* ds, int number, int width, char* buffer);
int host_read_next_record(HostDataSet* ds, int request);
int host_source_start_pass(HostDataSet* ds, int flags);
int host_read_spooled_record(HostDataSet* ds, int request);
void host_report_io_error(HostDataSet* ds, int status, int operation);
// Observations first .. first+count-1 of the BY group into `rows` (see
// DataSetServices::row_fetch_block): the number read, or -1. A host whose
// table has no such slot answers -1 to every call, and
// host_row_fetch_block_offered says beforehand whether it has one.
bool host_row_fetch_block_offered();
int64_t host_row_fetch_block(HostRowReader* reader, int64_t first, int64_t count, void* rows, int64_t stride);

// ---- table 205: output data-set writers -----------------------------------
int host_writer_create(HostDataSet* ds, int columns, int flags, HostDataSetWriter** writer);
void host_column_desc_init(HostColumnDesc* desc);
int host_writer_add_column(HostDataSetWriter* writer, const void* desc, int reserved1, void* cell, int length,
                           int reserved2, int reserved3);
int host_writer_columns_end(HostDataSetWriter* writer);
// Starts the output data set's rows of one BY group.
int host_t205_s19(HostDataSet* ds, int flags);
int host_write_row(HostDataSetWriter* writer, int flags);
int host_writer_copy_vars(HostDataSetWriter* writer, HostDataSet* input, const int* numbers, int count, int extra);
