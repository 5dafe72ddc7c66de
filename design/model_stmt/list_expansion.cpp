// Expansion of a variable-list form over the variables of the step's data
// context, in data-set order: a1-a3 (numbered names), a--b (a positional
// range), a-NUMERIC-b and a-CHARACTER-b (a positional range of one type),
// a: (a name prefix), _NUMERIC_ and _CHARACTER_. Uses the host's variable
// look-up and variable information only.
#include <cstring>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "support/host/host_access_data.h"
#include "design/model_stmt/model_stmt_context.h"
#include "design/model_stmt/name_equal.h"
#include "hostif/message_ids.h"

namespace {

enum ListForm : int {
  NUMBERED = 2,
  POSITIONAL = 3,
  NUMERIC_RANGE = 4,
  CHARACTER_RANGE = 5,
  PREFIX = 6,
  ALL_NUMERIC = 7,
  ALL_CHARACTER = 8
};

int find(HostDataSet* ds, const char* name, int length) {
  int number = 0;
  if (host_find_variable(ds, name, length, &number, 0) != 0 || number == 0) {
    model_stmt::fail_name(MSG_EFFECT_VARIABLE_NOT_FOUND, name, length);
    return 0;
  }
  return number;
}

}  // namespace

bool expand_variable_list(int form, const char* first, int first_length, const char* last, int last_length,
                          int32_t** numbers, int* count) {
  ParseContext* p = model_stmt::pc();
  HostDataSet* ds = p ? p->data_context : nullptr;
  *numbers = nullptr;
  *count = 0;
  if (ds == nullptr) return false;
  std::vector<int32_t> out;
  if (form == NUMBERED) {
    // Stem and number of each end: a1-a3 gives a1, a2, a3.
    auto digits = [](const char* n, int len) {
      int d = len;
      while (d > 0 && n[d - 1] >= '0' && n[d - 1] <= '9') --d;
      return d;
    };
    int d1 = digits(first, first_length), d2 = digits(last, last_length);
    if (d1 == first_length || d2 == last_length || first_length - d1 > 9 || last_length - d2 > 9 ||
        !model_stmt::names_equal(first, d1, last, d2)) {
      model_stmt::fail_name(MSG_EFFECT_VARIABLE_NOT_FOUND, last, last_length);
      return false;
    }
    long k1 = std::stol(std::string(first + d1, size_t(first_length - d1)));
    long k2 = std::stol(std::string(last + d2, size_t(last_length - d2)));
    if (k2 < k1) {
      model_stmt::fail(MSG_VARIABLE_RANGE_REVERSED);
      return false;
    }
    for (long k = k1; k <= k2; ++k) {
      std::string name = std::string(first, size_t(d1)) + std::to_string(k);
      int n = find(ds, name.data(), int(name.size()));
      if (n == 0) return false;
      out.push_back(n);
    }
  } else {
    int lo = 1, hi = 0x7fffffff;
    if (form == POSITIONAL || form == NUMERIC_RANGE || form == CHARACTER_RANGE) {
      lo = find(ds, first, first_length);
      if (lo == 0) return false;
      hi = find(ds, last, last_length);
      if (hi == 0) return false;
      if (hi < lo) {
        model_stmt::fail(MSG_VARIABLE_RANGE_REVERSED);
        return false;
      }
    }
    for (int n = lo; n <= hi; ++n) {
      HostVarInfo* info = nullptr;
      if (host_var_info(ds, n, &info) != 0 || info == nullptr) break;
      bool take = true;
      if (form == NUMERIC_RANGE || form == ALL_NUMERIC) take = info->type == HOST_VAR_NUMERIC;
      if (form == CHARACTER_RANGE || form == ALL_CHARACTER) take = info->type == HOST_VAR_CHARACTER;
      if (form == PREFIX)
        take = info->name_length >= first_length &&
               compare_names_nocase(info->name, first_length, first, first_length, nullptr) == 0;
      if (take) out.push_back(n);
    }
  }
  if (out.empty()) return true;
  auto* block =
      static_cast<int32_t*>(host_pool_alloc(g_host->general_pool, sizeof(int32_t) * out.size(), HOST_BLOCK_ZEROED));
  if (block == nullptr) return false;
  std::memcpy(block, out.data(), sizeof(int32_t) * out.size());
  *numbers = block;
  *count = int(out.size());
  return true;
}
