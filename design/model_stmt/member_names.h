// Names of the things an effect's member codes stand for: variables of the
// procedure statement's two lists, new variables, EFFECT statements, the
// FACTORS list and a statement's response-name list.
#pragma once
#include <cstdint>
#include <string_view>

#include "design/records/effect_spec.h"
#include "hostif/services/variable_services.h"

namespace model_stmt {

// Variable information of variable `number` (the state's information routine
// or the host's); null when there is none.
HostVarInfo* variable_info(int32_t number);
// Variable number at position `index` of the procedure statement's list
// `list` (1 or 2); 0 when there is none.
int32_t list_variable(int list, int32_t index);
// Item `index` of the text list in `entry` (empty past its end).
std::string_view name_list_item(const OptionEntry* entry, int index);
int name_list_count(const OptionEntry* entry);
// Name of the thing a member code stands for: `continuous` selects the
// first list for variable positions, otherwise the second list (or, for a
// response-kind effect, the current statement's name list; under FACTORS,
// the FACTORS list).
std::string_view member_name(const EffectSpec* effect, int32_t code, bool continuous);

}  // namespace model_stmt
