// Level combinations of an effect, as every combination pass collects them:
// which observations count, and the key of an effect's combination.
#pragma once
#include <cstdint>
#include <vector>

#include "design/access/level_context.h"
#include "design/records/model_design.h"

// An observation counts for the combination tables when the design keeps
// observations with missing values, or when its lookup flags show nothing
// but a CLASS value without a level and the constructed-effect note.
inline bool combination_observation_counts(int flags, bool keep_missing) {
  return keep_missing || (flags & ~(LEVEL_FLAG_NO_LEVEL | LEVEL_FLAG_CONSTRUCTED)) == 0;
}

// The key of the effect's combination for the CLASS levels `levels`: its
// nested members' levels, then its crossed members'. False when the key is
// left out (a negative level in a design that keeps missing values).
inline bool combination_key(const DesignEffect& e, const int32_t* levels, bool keep_missing,
                            std::vector<int32_t>* key) {
  key->clear();
  for (int k = 0; k < e.nested_count; ++k) key->push_back(levels[e.nested[k]]);
  for (int k = 0; k < e.crossed_count; ++k) key->push_back(levels[e.crossed[k]]);
  if (keep_missing)
    for (int32_t l : *key)
      if (l < 0) return false;
  return true;
}
