// The host's statement parser as the rest of the host sees it: its service
// table (table 31), the step text it reads, and the two callbacks through
// which it reaches the data sets (variable lists, data-set names).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostif/services/parser_services.h"
#include "hostif/statement.h"

namespace halvex {

// Table 31, for the HostInstance.
const ParserServices* parser_services();

// The source text of the step about to run (the program runner calls this
// before run_procedure). `first_line` is the line number of its first line.
void parser_set_step_text(const char* text, size_t n, int first_line);

// ---- variable lists ------------------------------------------------------
// One item of a variable list as written. Forms: 1 a name, 2 a-b, 3 a--b,
// 4 a-NUMERIC-b, 5 a-CHARACTER-b, 6 a prefix "a:", 7 _NUMERIC_,
// 8 _CHARACTER_ (or _CHAR_), 9 _ALL_.
struct VariableListItem {
  int form;                // 1..9
  std::string_view first;  // first name (forms 1-6)
  std::string_view last;   // last name (forms 2-5)
};

// Result codes of a resolver.
enum ResolveStatus : int {
  RESOLVE_OK = 0,
  RESOLVE_NOT_FOUND = 1,  // `why` holds the variable's name
  RESOLVE_INVALID = 2,    // `why` says what is wrong with the list
};

// Appends the variable numbers (from 1) of an item of the data set `ds`.
using VariableResolver = int (*)(HostDataSet* ds, const VariableListItem& item, std::vector<int32_t>& numbers,
                                 std::string& why);
// Installs the resolver (null: the default, which accepts any single name
// and numbers the names in order of first use; it needs no data set).
void parser_set_variable_resolver(VariableResolver resolver);
int parser_resolve_variables(HostDataSet* ds, const VariableListItem& item, std::vector<int32_t>& numbers,
                             std::string& why);
// Name of a variable numbered by the default resolver, or null.
const char* parser_default_variable_name(int32_t number);

// ---- data sets ---------------------------------------------------------------
// Opens (mode 1, input) or declares (mode 2, output) a data set by name; an
// empty name with mode 1 asks for the step's default input (null: none).
// Null with `why` set on failure.
using DataSetOpener = HostDataSet* (*)(std::string_view name, int mode, std::string& why);
void parser_set_dataset_opener(DataSetOpener opener);
HostDataSet* parser_open_dataset(std::string_view name, int mode, std::string& why);
// Name of a data set handle made by the default opener, or null.
const char* parser_default_dataset_name(const HostDataSet* ds);

// ---- BY statement --------------------------------------------------------------
// The BY variables of the step as read: variable number and DESCENDING.
struct ParsedByVariable {
  int32_t variable;  // variable number
  bool descending;   // DESCENDING stood before it
};
const std::vector<ParsedByVariable>& parser_by_variables();
bool parser_by_notsorted();

}  // namespace halvex
