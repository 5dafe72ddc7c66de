// The SEM-trace dump of one effect. The host log is written a line at a
// time, so each dump composes its lines and hands every one to the log
// through a "%s" format (the text is never read as a format).
#include <cstdio>
#include <string>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/model_stmt_context.h"

namespace {

constexpr int kLabelColumn = 5;  // "Effect " starts at column 5
constexpr int kCodeWidth = 5;    // each member code as an integer of width 5

void emit(const std::string& line) { host_log_printf("%s", line.c_str()); }

void codes_line(const char* label, const EffectCodeList& l) {
  if (l.count <= 0) return;
  std::string line = label;
  char buf[24];
  for (int i = 0; i < l.count; ++i) {
    std::snprintf(buf, sizeof buf, "%*d", kCodeWidth, l.codes[i]);
    line += buf;
  }
  emit(line);
}

}  // namespace

bool sem_trace_on() {
  ParseContext* p = model_stmt::pc();
  return p != nullptr && p->semantic_trace != 0;
}

void sem_log_at(int column, const char* text, int length) {
  std::string line(size_t(column > 1 ? column - 1 : 0), ' ');
  line.append(text, size_t(length > 0 ? length : 0));
  emit(line);
}

void effect_dump(const EffectSpec* e, int) {
  if (e == nullptr) return;
  emit("");
  std::string head(size_t(kLabelColumn - 1), ' ');
  head += "Effect ";
  if (e->name != nullptr && e->name_length != 0xFFFFFFFFu) head.append(e->name, e->name_length);
  head += ": ";
  if (e->kind == EFFECT_KIND_ALL_PARMS) head += "ALL_PARMS";
  else if (e->kind >= EFFECT_KIND_RESPONSE) head += "_RESPONSE_";
  emit(head);
  codes_line(" Cont  vars:", e->continuous);
  codes_line(" Cross vars:", e->crossed);
  codes_line(" Nest  vars:", e->nested);
  codes_line(" Nestv vars:", e->nested_value_vars);
  if (e->nested_value_count > 0) {
    std::string line = " Nestv values:";
    // Each value is its 16 bytes as stored (blank-padded texts keep them apart).
    for (int i = 0; i < e->nested_value_count; ++i) line.append(e->nested_values[i].value, 16);
    emit(line);
  }
  emit("");
}
