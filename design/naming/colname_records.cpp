// Column names and labels from member records: each member's levels get a
// label (member label, a blank, level text, fitted into 256 characters) and
// a column name (member prefix and level text); a column joins its members'
// parts, then the names of its continuous members.
#include "design/naming/colname_records.h"

#include <algorithm>
#include <cstring>

#include "support/host/host_access_design.h"
#include "support/host/host_access.h"
#include "support/text/padded_text.h"

namespace {

// Appends `n` bytes to a field of `capacity` bytes holding `*used` bytes;
// what does not fit is dropped.
void append(char* field, int capacity, int* used, const char* text, int n) {
  const int k = std::max(0, std::min(n, capacity - *used));
  std::memcpy(field + *used, text, static_cast<size_t>(k));
  *used += k;
}

// Appends with a separator between two non-empty texts.
void append_separated(char* field, int capacity, int* used, const char* sep, int sep_length, const char* text, int n) {
  if (n <= 0) return;
  if (*used > 0) append(field, capacity, used, sep, sep_length);
  append(field, capacity, used, text, n);
}

// A name part as the column name takes it: left-justified, blank from the
// first NUL byte, rewritten when it looks like a number.
void name_part(char* field, bool any) {
  justify_text(field, COLUMN_NAME_MAX, 'l', nullptr, nullptr);
  const void* nul = std::memchr(field, '\0', COLUMN_NAME_MAX);
  if (nul != nullptr) {
    const int at = static_cast<int>(static_cast<const char*>(nul) - field);
    std::memset(field + at, ' ', static_cast<size_t>(COLUMN_NAME_MAX - at));
  }
  rewrite_number_text(field, COLUMN_NAME_MAX, any);
}

// The member label joined with a level text, fitted into 256 characters:
// a = label part, s = separator, b = level part.
void fit_label(MemberNameRecord* r, const char* level_text, char* out) {
  int a = trimmed_length(r->label, COLUMN_LABEL_MAX);
  if (r->label_prefix_width >= 0) a = std::min(a, r->label_prefix_width);
  int s = a > 0 ? 1 : 0;
  int b = trimmed_length(level_text, COLUMN_LABEL_MAX);
  if (r->label_prefix_width < 0 && a + s + b > COLUMN_LABEL_MAX) {
    // The level part keeps up to half; the label part takes the rest.
    if (b > 128 - s) {
      if (a <= 128) {
        b = COLUMN_LABEL_MAX - s - a;
      } else {
        b = 128 - s;
        a = 128;
      }
    } else {
      a = COLUMN_LABEL_MAX - s - b;
    }
  }
  // Both parts shrink in turn, the longer first, neither below 8.
  while (a + s + b > COLUMN_LABEL_MAX) {
    const int before = a + s + b;
    if (a >= b && a > 8) --a;
    if (b >= a && b > 8) --b;
    if (s > a && s > b && s > 8) --s;
    if (a + s + b == before) break;
  }
  std::memset(r->scratch, ' ', COLUMN_LABEL_MAX);
  std::memcpy(r->scratch, r->label, static_cast<size_t>(a));
  std::memcpy(r->scratch + a + s, level_text, static_cast<size_t>(b));
  std::memcpy(out, r->scratch, COLUMN_LABEL_MAX);
}

}  // namespace

MemberNameRecord* colname_records_alloc(int count, HostPool* pool) {
  if (count <= 0 || pool == nullptr) return nullptr;
  auto* r = static_cast<MemberNameRecord*>(host_pool_alloc(pool, sizeof(MemberNameRecord) * count, HOST_BLOCK_ZEROED));
  if (r == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    std::memset(r[i].name, ' ', sizeof r[i].name);
    std::memset(r[i].scratch, ' ', sizeof r[i].scratch);
    std::memset(r[i].label, ' ', sizeof r[i].label);
    r[i].name_prefix_width = -1;
    r[i].label_prefix_width = -1;
  }
  return r;
}

int colname_member_prefix(const MemberNameRecord* m, int width, char* out) {
  int p = m->name_prefix_width;
  if (p < 0) p = width - std::min(width, std::max(2, static_cast<int>(m->level_width_hint)));
  if (p != 0) p = std::min(p, trimmed_length(m->name, COLUMN_NAME_MAX));
  p = std::min(p, COLUMN_NAME_MAX);
  std::memcpy(out, m->name, static_cast<size_t>(p));
  return trimmed_length(out, p);
}

void colname_build(MemberNameRecord* members, int count) {
  const int width = column_name_width();
  const bool any = validvarname_is_any();
  for (int i = 0; i < count; ++i) {
    MemberNameRecord* r = &members[i];
    char prefix[COLUMN_NAME_MAX];
    const int p = colname_member_prefix(r, width, prefix);
    for (LevelNameRecord* l = r->levels; l != nullptr; l = l->next) {
      fit_label(r, l->level_label, l->level_label);
      fit_label(r, l->coded_label, l->coded_label);
      name_part(l->coded_name, any);
      char level[COLUMN_NAME_MAX];
      std::memcpy(level, l->level_name, COLUMN_NAME_MAX);
      name_part(level, any);
      std::memset(l->column_name, ' ', COLUMN_NAME_MAX);
      int used = 0;
      append(l->column_name, COLUMN_NAME_MAX, &used, prefix, p);
      append(l->column_name, COLUMN_NAME_MAX, &used, level, trimmed_length(level, COLUMN_NAME_MAX));
      host_name_normalize(0, l->column_name, COLUMN_NAME_MAX);
    }
  }
}

void colname_build_crossed(ColumnNameRecord* columns, int count) {
  const int width = column_name_width();
  for (int c = 0; c < count; ++c) {
    ColumnNameRecord* col = &columns[c];
    const char* sep = col->separator;
    const int sep_length = sep != nullptr ? col->separator_length : 0;
    // Level part.
    char n[COLUMN_NAME_MAX], l1[COLUMN_LABEL_MAX];
    int n_used = 0, l1_used = 0;
    for (int k = 0; k < col->member_count; ++k) {
      const LevelNameRecord* m = col->members[k];
      if (m == nullptr) continue;
      if (k < col->leading_count) {
        char prefix[COLUMN_NAME_MAX];
        const int p = colname_member_prefix(m->member, width, prefix);
        append(n, COLUMN_NAME_MAX, &n_used, prefix, p);
        append(n, COLUMN_NAME_MAX, &n_used, m->coded_name, trimmed_length(m->coded_name, COLUMN_NAME_MAX));
        append_separated(l1, COLUMN_LABEL_MAX, &l1_used, sep, sep_length, m->coded_label,
                         trimmed_length(m->coded_label, COLUMN_LABEL_MAX));
      } else {
        append(n, COLUMN_NAME_MAX, &n_used, m->column_name, trimmed_length(m->column_name, COLUMN_NAME_MAX));
        append_separated(l1, COLUMN_LABEL_MAX, &l1_used, sep, sep_length, m->level_label,
                         trimmed_length(m->level_label, COLUMN_LABEL_MAX));
      }
    }
    // Continuous part: each later member keeps at least one character.
    char t[COLUMN_NAME_MAX], l2[COLUMN_LABEL_MAX];
    int t_used = 0, l2_used = 0;
    const int q = col->continuous_count;
    for (int k = 0; k < q; ++k) {
      const ContinuousNameRecord* v = col->continuous[k];
      const int room = 33 + k - q - n_used - t_used;
      const int name_length = trimmed_length(v->name, COLUMN_NAME_MAX);
      if (room > 0) append(t, COLUMN_NAME_MAX, &t_used, v->name, std::min(room, name_length));
      const int label_length = trimmed_length(v->label, COLUMN_LABEL_MAX);
      if (label_length > 0) append_separated(l2, COLUMN_LABEL_MAX, &l2_used, sep, sep_length, v->label, label_length);
      else if (!(col->member_count == 0 && q <= 1))
        append_separated(l2, COLUMN_LABEL_MAX, &l2_used, sep, sep_length, v->name, name_length);
    }
    std::memset(col->name, ' ', COLUMN_NAME_MAX);
    std::memset(col->label, ' ', COLUMN_LABEL_MAX);
    int used = 0;
    append(col->name, COLUMN_NAME_MAX, &used, n, n_used);
    append(col->name, COLUMN_NAME_MAX, &used, t, t_used);
    used = 0;
    append(col->label, COLUMN_LABEL_MAX, &used, l1, l1_used);
    append_separated(col->label, COLUMN_LABEL_MAX, &used, sep, sep_length, l2, l2_used);
  }
}
