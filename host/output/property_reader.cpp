// Checked reading of message properties.
#include "host/output/property_reader.h"

#include "host/output/host_strings.h"
#include "host/output/value_format.h"

namespace halvex {

bool prop_read_text(const ObjectProperty& p, std::string* out) {
  if (p.type == OBJ_TYPE_STRING) {
    const std::string* s = host_string_text(prop_get_pointer(p));
    if (s == nullptr) return false;
    *out = *s;
    return true;
  }
  if (p.type == OBJ_TYPE_TEXT) {
    // A count of zero gives an empty string even with a null pointer; only a positive count needs
    // the pointer. On refusal *out stays untouched.
    uint16_t n = prop_get_count(p);
    if (n > 0 && p.extra == nullptr) return false;
    out->assign(static_cast<const char*>(p.extra), n);
    return true;
  }
  return false;
}

bool prop_read_number(const ObjectProperty& p, double* out) {
  switch (p.type) {
    case OBJ_TYPE_BYTE:
      *out = p.value[0];
      return true;
    case OBJ_TYPE_INT:
    case OBJ_TYPE_INT_ALT:
      *out = prop_get_int(p);
      return true;
    case OBJ_TYPE_DOUBLE:
      *out = prop_get_double(p);
      return true;
    case OBJ_TYPE_FLAG:
      *out = prop_get_flag(p);
      return true;
    default:
      return false;
  }
}

bool prop_read_dynamic(const ObjectProperty& p, DynamicVar* out) {
  double v;
  // Numbers are tried first and also formatted into text, because substitute_dynamic inserts only
  // the text field.
  if (prop_read_number(p, &v)) {
    out->numeric = true;
    out->number = v;
    out->text = format_number(v, parse_number_format("BEST12."));
    return true;
  }
  // The number field is not reset here, so it means something only while numeric is true.
  out->numeric = false;
  return prop_read_text(p, &out->text);
}

// Reads props[i] unchecked, so i must be below count. A false return leaves i alone but may
// already have changed *out.
bool prop_take_dynamic_pair(int32_t count, const ObjectProperty* props, int32_t& i, DynamicVar* out) {
  if (props[i].id != PROP_DYN_NAME) return false;
  if (!prop_read_text(props[i], &out->name)) return false;
  if (i + 1 >= count || props[i + 1].id != PROP_VALUE) return false;
  if (!prop_read_dynamic(props[i + 1], out)) return false;
  // Leaves i on the value entry: a pair at 4 and 5 ends with i = 5, and a loop's own increment
  // then reaches 6.
  i += 1;
  return true;
}

std::string substitute_dynamic(const std::string& text, std::initializer_list<const std::vector<DynamicVar>*> lists) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t close;
    // A brace that is never closed is copied as ordinary text.
    if (text[i] == '{' && (close = text.find('}', i)) != std::string::npos) {
      std::string name = text.substr(i + 1, close - i - 1);
      const DynamicVar* found = nullptr;
      for (const auto* list : lists) {
        if (list == nullptr) continue;
        // No break here: within one list the last duplicate wins, while an earlier list beats a
        // later one.
        for (const DynamicVar& d : *list)
          if (d.name == name) found = &d;
        if (found) break;
      }
      // An unknown name vanishes: with only a = "1", "{a}-{b}" becomes "1-". Inserted text is not
      // scanned again.
      if (found) out += found->text;
      i = close + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace halvex
