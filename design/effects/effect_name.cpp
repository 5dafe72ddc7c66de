// make_effect_name: the display name of an effect as written, within the
// effect-name length limit. Crossed parts are joined by '*', nested parts
// follow in parentheses, a nesting with a value reads "C D=x":
// A*B(C D=x), A*B(C*E). A name that does not fit is shortened part by part
// (the longest parts first, values never); one that still does not fit, or
// has more than 16 parts, becomes "LONGNAME EFFECT".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/member_names.h"
#include "design/model_stmt/model_stmt_context.h"
#include "hostif/message_ids.h"

namespace {

constexpr int kMaxParts = 16;
constexpr char kLongName[] = "LONGNAME EFFECT";  // 15 characters
constexpr char kAllParms[] = "ALL_PARM";         // 8 characters
constexpr char kResponsePart[] = "_RESPONSE_";

enum PartRole { CROSSED_PART, NESTED_PART, VALUE_NAME_PART, VALUE_PART };

struct Part {
  std::string_view text;
  int length;  // possibly cut
  PartRole role;
};

void set_name(EffectSpec* e, const char* text, int length) {
  std::memcpy(e->name, text, size_t(length));
  e->name_length = uint32_t(length);
}

int composed_length(const std::vector<Part>& parts, bool nesting) {
  int n = 0;
  for (const Part& p : parts) n += p.length + 1;
  return (!nesting && !parts.empty()) ? n - 1 : n;
}

}  // namespace

void make_effect_name(EffectSpec* e) {
  ModelStatementState* s = model_stmt::state();
  if (e == nullptr || s == nullptr || e->name == nullptr) return;
  const int limit = s->name_limit;
  // The work buffer: max(limit + 1, 25) bytes, as the name buffer itself.
  std::string work(size_t(std::max(limit + 1, MIN_EFFECT_NAME_BUFFER)), ' ');

  if (effect_member_count(e) > kMaxParts) {
    host_message(MSGSET_DESIGN, MSG_EFFECT_NAME_TOO_LONG);
    set_name(e, kLongName, 15);
    return;
  }
  std::vector<Part> parts;
  auto add = [&](std::string_view t, PartRole role) { parts.push_back({t, int(t.size()), role}); };
  for (int i = 0; i < e->continuous.count; ++i)
    add(model_stmt::member_name(e, e->continuous.codes[i], true), CROSSED_PART);
  for (int i = 0; i < e->crossed.count; ++i) add(model_stmt::member_name(e, e->crossed.codes[i], false), CROSSED_PART);
  if (e->kind == EFFECT_KIND_RESPONSE_PART) add(kResponsePart, CROSSED_PART);
  for (int i = 0; i < e->nested.count; ++i) add(model_stmt::member_name(e, e->nested.codes[i], false), NESTED_PART);
  for (int i = 0; i < e->nested_value_count; ++i) {
    add(model_stmt::member_name(e, e->nested_values[i].variable, false), VALUE_NAME_PART);
    const char* v = e->nested_values[i].value;
    add(std::string_view(v, size_t(trimmed_length(v, 16))), VALUE_PART);
  }
  if (e->kind == EFFECT_KIND_ALL_PARMS) {
    set_name(e, kAllParms, 8);
    return;
  }
  if (parts.empty()) {
    set_name(e, "Intercept", 9);
    return;
  }
  const bool nesting = e->nested.count > 0 || e->nested_value_count > 0;

  // Shorten: lower m from the longest part's length; cut parts longer than
  // m from the first on, stopping as soon as the name fits.
  int length = composed_length(parts, nesting);
  int m = 0;
  for (const Part& p : parts) m = std::max(m, p.length);
  while (length > limit) {
    if (m <= 1) {
      host_message(MSGSET_DESIGN, MSG_EFFECT_NAME_TOO_LONG);
      set_name(e, kLongName, 15);
      return;
    }
    --m;
    for (Part& p : parts) {
      if (p.role == VALUE_PART || p.length <= m) continue;
      p.length = m;
      length = composed_length(parts, nesting);
      if (length <= limit) break;
    }
  }

  // Compose: crossed parts each followed by '*'; with nesting the last '*'
  // becomes '(' and the nested parts follow, the last character ')'.
  int n = 0;
  auto put = [&](const Part& p, char after) {
    std::memcpy(&work[size_t(n)], p.text.data(), size_t(p.length));
    n += p.length;
    work[size_t(n++)] = after;
  };
  size_t i = 0;
  for (; i < parts.size() && parts[i].role == CROSSED_PART; ++i) put(parts[i], '*');
  if (nesting) {
    if (n > 0) work[size_t(n - 1)] = '(';
    for (; i < parts.size(); ++i) {
      const Part& p = parts[i];
      if (p.role == NESTED_PART) {
        put(p, '*');
      } else if (p.role == VALUE_NAME_PART) {
        if (n > 0 && work[size_t(n - 1)] == '*') work[size_t(n - 1)] = ' ';
        put(p, '=');
      } else {
        put(p, ' ');
      }
    }
    work[size_t(n - 1)] = ')';
  } else {
    --n;  // the last '*' ends the text
  }
  set_name(e, work.data(), n);
}
