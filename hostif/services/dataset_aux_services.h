// Table 205: output data-set writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/services/variable_services.h"

struct HostDataSet;
struct HostDataSetWriter;  // the column layout and row writer of an output data set

// A column that is not copied from a data-set variable. Set up with
// column_desc_init, then fill what applies.
struct HostColumnDesc {
  uint32_t tag;           // HOST_RECORD_COLUMN_DESC (set by column_desc_init)
  const char* name;       // column name (not owned)
  int32_t name_length;    // bytes of name
  const char* label;      // label, or null
  int32_t label_length;   // bytes of label
  int32_t type;           // 1 numeric, 2 character
  int32_t length;         // bytes of a value: 8 numeric; character width
  const char* format;     // format text such as "BEST12." or "$8.", or null
  int32_t format_length;  // bytes of format
};

struct DataSetAuxServices {
  uint32_t size;  // sizeof(DataSetAuxServices)
  // A writer for `columns` columns of the output data set; `flags` 32 as the callers pass.
  int (*writer_create)(HostDataSet* ds, int columns, int flags, HostDataSetWriter** writer);
  void (*column_desc_init)(HostColumnDesc* desc);
  // Adds a column from a descriptor (HostColumnDesc) or a variable-information
  // entry (HostVarInfo): its value is read from `cell` (`length` bytes) when a row is written.
  int (*writer_add_column)(HostDataSetWriter* writer, const void* desc, int reserved1, void* cell, int length,
                           int reserved2, int reserved3);
  int (*writer_columns_end)(HostDataSetWriter* writer);
  // Starts a series of rows (one BY group); 0.
  int (*t205_s19)(HostDataSet* ds, int flags);
  // Writes one row from the cells; 0, or non-zero when it cannot.
  int (*write_row)(HostDataSetWriter* writer, int flags);
  // Adds the input's listed variables (absolute numbers; null: every variable, or the
  // marked ones when item 128 is set) as columns holding the current BY group's values.
  int (*writer_copy_vars)(HostDataSetWriter* writer, HostDataSet* input, const int* numbers, int count, int extra);
};
