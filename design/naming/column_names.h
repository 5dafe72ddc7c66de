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

// Names and labels every design column (design->column_names/labels).
int name_design_columns(LevelContext* context);

// Makes the column names unique: a repeated name gets the next counter's
// digits at its end (over its last characters at the length limit).
void make_column_names_unique(LevelContext* context);
