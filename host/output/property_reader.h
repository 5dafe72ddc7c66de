// Reading the values of message properties by their type, with checks: a
// property of the wrong type or with a null pointer is refused, never read.
#pragma once
#include <string>
#include <vector>

#include "hostif/output_objects.h"
#include "host/output/host_objects.h"

namespace halvex {

// Text of a counted text (20) or host string (66) property.
bool prop_read_text(const ObjectProperty& p, std::string* out);
// Number of a byte (1), integer (3, 4), double (5) or flag (13) property.
bool prop_read_number(const ObjectProperty& p, double* out);
// A value (text or number) as a dynamic variable's value.
bool prop_read_dynamic(const ObjectProperty& p, DynamicVar* out);
// Whether (count, props) can be walked.
inline bool props_valid(int32_t count, const ObjectProperty* props) {
  return count >= 0 && count <= 100000 && (count == 0 || props != nullptr);
}
// Collects the (PROP_DYN_NAME, PROP_VALUE) pair starting at props[i], when
// there is one; advances i past it.
bool prop_take_dynamic_pair(int32_t count, const ObjectProperty* props, int32_t& i, DynamicVar* out);
// Substitutes "{name}" by dynamic variables, searched in the lists in order.
std::string substitute_dynamic(const std::string& text, std::initializer_list<const std::vector<DynamicVar>*> lists);

}  // namespace halvex
