// Lag effects: group tables, lag maps and the lag level of an observation.
#pragma once

struct LevelContext;
struct ConstructedEffect;

// Builds the group tables and maps of every lag effect (two passes). 0, or 5 after a message.
int prepare_lag_effects(LevelContext* context);
// The lag level of the current observation (kept until the block is written):
// a level, -1 unknown, -2 before the first k time levels of its group.
int lag_find_level(LevelContext* context, ConstructedEffect* effect);
void lag_eval_block(LevelContext* context, ConstructedEffect* effect);
