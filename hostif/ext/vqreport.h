// Interface of the host extension `vqreport`: a table factory; tables with
// typed columns filled row by row, and a read side for the table writers.
#pragma once
#include <cstdint>

#include "hostif/extension_kernel.h"

struct ReportFactory;  // opaque
struct ReportTable;    // opaque
struct ReportColumn;   // opaque

// Column kinds.
inline constexpr int32_t REPORT_INTEGER = 0;  // values set as int64_t
inline constexpr int32_t REPORT_DOUBLE = 3;   // values set as double
inline constexpr int32_t REPORT_TEXT = 4;     // values set as text with a length

struct ReportFactoryOptions {
  int32_t version;   // 1
  int32_t flags;     // 0
  int32_t reserved;  // 1
};
struct ReportTableRequest {
  const char* name;   // table name, NUL-terminated
  const char* label;  // table label, NUL-terminated
  int32_t version;    // 1
};
struct ReportColumnRequest {
  const char* name;  // column name, NUL-terminated
  int32_t kind;      // REPORT_INTEGER, REPORT_DOUBLE or REPORT_TEXT
  int32_t width;     // display width
};
struct ReportColumnInfo {
  const char* name;  // column name
  int32_t kind;      // column kind
  int32_t width;     // display width
};

struct VqReport {
  ExtensionHandle base;  // framework words (release)
  uint32_t size;         // sizeof(VqReport)
  ReportFactory* (*create_factory)(VqReport* handle, const ReportFactoryOptions* options);
  void (*release_factory)(ReportFactory* factory);  // drops every table it made
  void (*reset_factory)(ReportFactory* factory);    // drops every table, keeps the factory
  ReportTable* (*create_table)(ReportFactory* factory, const ReportTableRequest* request);
  void (*drop_table)(ReportFactory* factory, ReportTable** holder);  // clears *holder
  // ---- write side -------------------------------------------------------
  ReportColumn* (*add_column)(ReportTable* table, const ReportColumnRequest* request);  // null on failure
  // Sets the current row's value of a numeric column; `count` is 1.
  int (*set_value)(ReportColumn* column, const void* value, int32_t count);
  // Sets the current row's text of a text column (`length` bytes).
  int (*set_text)(ReportColumn* column, const char* text, int32_t length);
  int (*row_done)(ReportTable* table);  // ends the current row; unset cells stay missing/blank
  // ---- read side --------------------------------------------------------
  const char* (*table_name)(const ReportTable* table);
  const char* (*table_label)(const ReportTable* table);
  int64_t (*row_count)(const ReportTable* table);
  int32_t (*column_count)(const ReportTable* table);
  int (*column_info)(const ReportTable* table, int32_t column, ReportColumnInfo* out);
  // Numeric cell (integer columns converted to double); 0 on success.
  int (*cell_value)(const ReportTable* table, int64_t row, int32_t column, double* out);
  // Text cell: pointer and length; 0 on success.
  int (*cell_text)(const ReportTable* table, int64_t row, int32_t column, const char** text, int32_t* length);
  // ---- appended (check `size` before use) --------------------------------
  // Sets the current row's values of `count` double columns added one after
  // another, starting at `first`, from values[0..count); 1 (nothing set) when
  // they are not all double columns or the table has fewer.
  int (*set_doubles)(ReportColumn* first, const double* values, int32_t count);
};

extern "C" ExtensionHandle* vqreport(ExtensionKernel* kernel);
