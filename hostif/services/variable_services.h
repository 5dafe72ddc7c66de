// Table 39: variable information, declared variables, format bindings and
// utility files.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostDataSet;
struct SessionRecord;
struct ValueFormatEngine;  // the format engine of `vqvaluetext` (hostif/ext/vqvaluetext.h)
struct HostUtilityFile;    // a temporary file of fixed-size records (deleted when closed)

// Host types of a variable.
inline constexpr uint8_t HOST_VAR_NUMERIC = 1;
inline constexpr uint8_t HOST_VAR_CHARACTER = 2;

// Marks a caller may put into HostVarInfo::flags.
inline constexpr uint32_t HOST_VAR_MARK_COPY = 0x400;  // copy the variable to an output data set

// Record tags: the first word of a variable-information entry and of a
// column descriptor, so that a writer can tell which one it was given.
inline constexpr uint32_t HOST_RECORD_VAR_INFO = 0x56494E46;     // "VINF"
inline constexpr uint32_t HOST_RECORD_COLUMN_DESC = 0x43445343;  // "CDSC"

inline constexpr int HOST_NAME_MAX_BYTES = 32;    // longest variable or format name
inline constexpr int HOST_LABEL_MAX_BYTES = 256;  // longest label

// Declaration mode of declare_vars and bind_var_format: the variables are read
// by the step.
inline constexpr int HOST_DECLARE_READ = 70;

struct HostFormatBinding;

// Formats one value through a binding. Numeric: `value`; character: `text`
// with `text_units` UTF-16 units. Output is UTF-16 into `out` (at most
// `out_units`), right-justified numbers, left-justified texts; `*produced`
// receives the units written. Status 0, or one of the VQVT_* codes of
// hostif/ext/vqvaluetext.h.
typedef int (*HostFormatNumberFn)(HostFormatBinding* b, double value, int width, int decimals, char16_t* out,
                                  size_t out_units, size_t* produced);
typedef int (*HostFormatTextFn)(HostFormatBinding* b, const char16_t* text, size_t text_units, int width, char16_t* out,
                                size_t out_units, size_t* produced);

// A variable's format bound to a format engine (host_bind_var_format). Shared
// by reference: the variable-information entry holds one reference and the
// caller that takes it from there holds another; each lets go of its own.
struct HostFormatBinding {
  HostFormatNumberFn format_number;       // formats a numeric value
  HostFormatTextFn format_text;           // formats a character value
  void (*release)(HostFormatBinding* b);  // drops the caller's reference
  int32_t output_encoding;                // 2: output is UTF-16 and needs transcoding to the session encoding
  int32_t input_encoding;                 // 2: character input must be UTF-16
  int32_t width;                          // the format's width (the default width when none is given)
  int32_t decimals;                       // the format's decimals
  void* host;                             // host bookkeeping (format and reference count)
};

// Host variable information: one entry per variable of a data set, owned by
// the host for as long as the data set is open. Callers may write `number`
// and `flags`; everything else is read only.
struct HostVarInfo {
  uint32_t tag;                               // HOST_RECORD_VAR_INFO
  int32_t number;                             // variable number (from 1); callers may store it here
  uint8_t type;                               // HOST_VAR_NUMERIC or HOST_VAR_CHARACTER
  int16_t name_length;                        // bytes of name
  char name[HOST_NAME_MAX_BYTES + 1];         // variable name, NUL-terminated
  int16_t label_length;                       // bytes of label (0: none)
  char label[HOST_LABEL_MAX_BYTES + 1];       // label, NUL-terminated
  int32_t length;                             // bytes of a value: 8 numeric, 1..32767 character
  int16_t format_name_length;                 // bytes of format_name; 0 when no format is attached
  char format_name[HOST_NAME_MAX_BYTES + 1];  // format name without width, e.g. "BEST", "$", "PERCENT"
  int16_t format_width;                       // w of the attached format, 0 when not given
  int16_t format_decimals;                    // d of the attached format
  int32_t default_width;  // width shown without a format width: the format's width, else 12 numeric / length character
  int32_t display_width;  // the attached format's width; 0 when the variable has none
  uint32_t flags;         // caller marks (HOST_VAR_MARK_COPY)
  HostFormatBinding* binding;         // the binding made by bind_var_format, or null
  ValueFormatEngine* binding_engine;  // the engine of `binding`, or null
};

struct VariableServices {
  uint32_t size;  // sizeof(VariableServices)
  // The information entry of variable `number` (from 1) into *info. 0, or non-zero for an unknown number.
  int (*var_info)(HostDataSet* ds, int number, HostVarInfo** info);
  // Looks a variable up by name (case-insensitive); 0 and *number, or non-zero when absent.
  int (*find_variable)(HostDataSet* ds, const char* name, int length, int* number, int flags);
  // Declares variables the step reads (mode HOST_DECLARE_READ). 0, or non-zero for a bad number.
  int (*declare_vars)(HostDataSet* ds, int mode, const int* numbers, int count);
  // Binds the formats of the listed variables to `engine`; the binding is
  // stored in each variable's information entry. 0, or non-zero.
  int (*bind_var_format)(SessionRecord* session, const char* locale, HostDataSet* ds, int mode, const int* numbers,
                         int count, int flags, ValueFormatEngine* engine);
  // Lets go of the reference that a variable-information entry held.
  void (*release_var_format)(HostFormatBinding* binding);
  // Utility files: fixed-size records in a temporary file.
  int (*ufile_open)(HostUtilityFile** file, int flags);                         // 0 on success
  int (*ufile_write)(HostUtilityFile* file, const void* source, size_t bytes);  // 0 on success
  int (*ufile_reset)(HostUtilityFile* file, int flags);                         // back to the start; 0
  int (*ufile_seek)(HostUtilityFile* file, int64_t offset);                     // 0, or non-zero past the end
  // 0 and `bytes` bytes read; -1 at the end of the file; a positive code on failure.
  int (*ufile_read)(HostUtilityFile* file, void* destination, size_t bytes);
  int (*ufile_close)(HostUtilityFile* file, int mode);  // mode 1: close and delete
};
