// The control level of comparisons against a control: FIRST, LAST, or a
// quoted level looked up among the groups by its formatted value.
#include <algorithm>
#include <cstring>

#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "procedure/differences/differences_internal.h"
#include "procedure/proc_state.h"
#include "procedure/statements/multiple_comparison_request.h"
#include "support/host/host_access.h"
#include "support/text/padded_text.h"

namespace {

constexpr int kTextBytes = 256;

// True when group `g`'s formatted value, without leading and trailing
// blanks, equals the quoted text, case aside.
bool group_matches(const LevelRecord& record, const ControlLevelText& quoted) {
  if (record.values_text == nullptr || quoted.text == nullptr) return false;
  char value[kTextBytes];
  const int n = std::clamp(record.values_text_length, 0, kTextBytes);
  std::memcpy(value, record.values_text, static_cast<size_t>(n));
  int trimmed = 0, start = 0;
  justify_text(value, n, 'L', &trimmed, &start);
  const int length = trimmed_length(value, trimmed);
  return compare_names_nocase(value, length, quoted.text, quoted.length, nullptr) == 0;
}

}  // namespace

int32_t find_control_level(const ProcState* s, MultipleComparisonRequest* r, int32_t levels) {
  if (r->family != FAMILY_CONTROL) return 0;
  switch (r->control_kind) {
    case CONTROL_LAST:
      return levels > 0 ? levels - 1 : 0;
    case CONTROL_QUOTED:
      break;
    default:
      return 0;  // FIRST, or no control option
  }
  if (s->n_test <= 0 || s->group_levels == nullptr) return 0;
  if (r->control_levels != nullptr && r->control_count > 0) {
    const int32_t groups = std::min(s->n_groups, levels);
    for (int32_t g = 0; g < groups; ++g)
      if (group_matches(s->group_levels[g], r->control_levels[0])) {
        r->control_index = g;
        return g;
      }
  }
  host_message(MSGSET_PROC, MSG_NO_CONTROL_MATCH);
  r->control_index = 0;
  return 0;
}
