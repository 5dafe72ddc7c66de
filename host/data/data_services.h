// The host's data sets, as the rest of the host (runner, parser, tests) sees
// them: libraries, opening input data sets, declaring output data sets, BY
// variables, and the three service tables that the host instance installs.
#pragma once
#include <string>
#include <vector>

struct HostDataSet;
struct DataSetServices;
struct DataSetAuxServices;
struct VariableServices;

namespace halvex {

// The service tables (203, 205, 39).
const DataSetServices* dataset_services();
const DataSetAuxServices* dataset_aux_services();
const VariableServices* variable_services();

// The WORK library's folder (one-level names). Default: the current folder.
void data_set_work_dir(const std::string& folder);
// The folder a relative quoted path ('sub/file.csv') is read from: the
// program's folder. Default: the current folder.
void data_set_path_folder(const std::string& folder);
// Assigns a library reference (1-8 characters: letters, digits, '_'; not
// starting with a digit) to an existing folder. 0, or non-zero with *error.
int data_set_libname(const std::string& libref, const std::string& folder, std::string* error);

// Opens an input data set: `name` is "member" (WORK), "lib.member", or a
// quoted path ('...' or "...", relative to the path folder unless it starts
// with '/'). Reads and checks the whole CSV file (and its
// sidecar "member.meta.json" when present). Null with *error (one line that
// names the file and the line) when it cannot.
HostDataSet* data_set_open_input(const char* name, std::string* error);

// Declares an output data set under the same naming rules. Nothing is
// written until a writer writes rows; the file appears only when the data
// set is closed with commit. Null with *error for a bad name or library.
HostDataSet* data_set_declare_output(const char* name, std::string* error);

// A BY variable: data-set variable number (from 1) and its order.
struct ByVariable {
  int number;       // variable number
  bool descending;  // DESCENDING before the name
};
// Sets the BY variables of an input data set. With `notsorted`, groups are
// runs of equal values and no order is checked. 0, or non-zero with *error.
int data_set_set_by(HostDataSet* ds, const std::vector<ByVariable>& by, bool notsorted,
                    std::string* error);
// The same by names (case-insensitive).
int data_set_set_by_names(HostDataSet* ds, const std::vector<std::string>& names,
                          const std::vector<bool>& descending, bool notsorted, std::string* error);

// Closes a data set. An output data set is committed (temporary file renamed
// over the destination, with its sidecar) when `commit` is true and a writer
// wrote it; otherwise its temporary file is removed. 0, or non-zero with *error.
int data_set_close(HostDataSet* ds, bool commit, std::string* error);

// The BY line of the current group ("group=female sex=2"), or empty when
// the data set has no BY variables or no current group.
std::string data_set_by_line(const HostDataSet* ds);

// The display name ("WORK.COSMESIS") and the file of a data set.
std::string data_set_display_name(const HostDataSet* ds);
std::string data_set_file(const HostDataSet* ds);
// The file of its sidecar ("member.meta.json" beside the CSV file).
std::string data_set_sidecar(const HostDataSet* ds);
// True once a pass or a write on the data set failed (reported in the log).
bool data_set_failed(const HostDataSet* ds);

}  // namespace halvex
