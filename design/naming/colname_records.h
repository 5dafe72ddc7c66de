// The working records of column naming: one MemberNameRecord per constructed
// effect and CLASS variable with one LevelNameRecord per level (or column),
// one ContinuousNameRecord per continuous variable, and one ColumnNameRecord
// per design column that points at the records of its members. They live in
// a pool made for one naming run. Text fields are blank-padded, not
// terminated.
#pragma once
#include <cstdint>

#include "design/naming/name_rules.h"

struct HostPool;
struct MemberNameRecord;

// One level of a member (or one column of a constructed effect).
struct LevelNameRecord {
  LevelNameRecord* next;               // next level of the same member, in level order
  char level_name[COLUMN_NAME_MAX];    // the level's text as a name part
  char level_label[COLUMN_LABEL_MAX];  // the level's text; member label and text after colname_build
  char coded_name[COLUMN_NAME_MAX];    // coded text as a name part (OEFF1 ...)
  char coded_label[COLUMN_LABEL_MAX];  // coded text; member label and coded text after colname_build
  MemberNameRecord* member;            // owner
  char column_name[COLUMN_NAME_MAX];   // prefix and level name (colname_build)
};

// One member: a constructed effect or a CLASS variable.
struct MemberNameRecord {
  char name[COLUMN_NAME_MAX];      // effect or variable name
  char scratch[COLUMN_LABEL_MAX];  // where colname_build assembles labels
  char label[COLUMN_LABEL_MAX];    // effect name, or variable label (its name when it has none)
  int32_t level_width_hint;        // CLASS: the format name's length; constructed: 0
  int32_t name_prefix_width;       // -1: computed from the name width and the hint
  int32_t label_prefix_width;      // -1: not limited
  LevelNameRecord* levels;         // first level record
};

// One continuous variable.
struct ContinuousNameRecord {
  char name[COLUMN_NAME_MAX];    // variable name
  char label[COLUMN_LABEL_MAX];  // variable label (blank when none)
};

// One design column.
struct ColumnNameRecord {
  char name[COLUMN_NAME_MAX];         // built by colname_build_crossed
  char label[COLUMN_LABEL_MAX];       // built by colname_build_crossed
  LevelNameRecord** members;          // constructed, then crossed CLASS, then nested CLASS members
  int32_t member_count;               // entries of `members`
  ContinuousNameRecord** continuous;  // continuous members
  int32_t continuous_count;           // entries of `continuous`
  int32_t leading_count;              // constructed plus crossed members
  const char* separator;              // label separator (" * ")
  int32_t separator_length;           // bytes of `separator`
};

// `count` member records from `pool` (null when the pool gives nothing):
// name, scratch and label blank, both prefix widths -1.
MemberNameRecord* colname_records_alloc(int count, HostPool* pool);
// The prefix that a member gives its column names: at most `width` (W)
// characters of its name, without trailing blanks. Returns its length;
// `out` (COLUMN_NAME_MAX bytes) receives it.
int colname_member_prefix(const MemberNameRecord* member, int width, char* out);
// Labels, coded names and column names of every level of each member record.
void colname_build(MemberNameRecord* members, int count);
// Name and label of each column record from its members.
void colname_build_crossed(ColumnNameRecord* columns, int count);
