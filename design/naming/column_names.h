// Names and labels of the design columns, and their uniqueness.
#pragma once
#include <cstdint>

struct LevelContext;
struct ModelDesign;
struct DesignEffect;
struct HostPool;

// Reduced-rank combination table of an effect: the level tuples that its
// columns stand for (crossed members skip the reference level for codings
// 0, 2 and 7). `work` is not needed here and may be null. Returns 0.
int build_level_combinations(ModelDesign* design, HostPool* pool, DesignEffect* effect, int32_t* work);

// Names and labels every design column (design->column_names/labels) through
// member and column records. Returns 0.
int name_design_columns(LevelContext* context);

// Names and labels the columns of effect `index` into the design's name and
// label arrays (allocated by the caller, one pointer per column each);
// `name_width` is the longest effect-name length of the design.
void name_effect_columns(ModelDesign* design, HostPool* pool, int index, int name_width);

// Makes the column names unique: a repeated name gets the next counter's
// digits at its end (over its last characters at the length limit).
void make_column_names_unique(LevelContext* context);
