// Turns one CLASS variable's level tree into its level arrays: level texts
// and raw records (ordered and coded by order_levels_and_code), and the
// sorted lookup index that find_level_number searches.
#include <cstring>

#include "design/records/design_host.h"
#include "design/levelize/level_tree.h"
#include "design/levelize/levelize_engine.h"
#include "support/text/number_utils.h"
#include "support/text/padded_text.h"

namespace {

// Shell sort with halving gaps of the texts (compare_key_at over `width`
// bytes), carrying the level numbers along.
void sort_level_index(char** texts, int32_t* numbers, int n, int width) {
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i - gap; j >= 0 && compare_key_at(texts[j], texts[j + gap], width, 0) > 0; j -= gap) {
        std::swap(texts[j], texts[j + gap]);
        std::swap(numbers[j], numbers[j + gap]);
      }
}

}  // namespace

int levelize_finish_variable(HostPool* pool, LevelizeEngine* e, ModelDesign* d, int index, char*** levels_out) {
  DesignVariable& v = d->class_vars[index];
  LevelNode* list = level_tree_to_list(e->trees[index]);
  e->lists[index] = list;
  const int n = e->level_counts[index];
  const int w = v.formatted_width;
  const bool numeric = v.info == nullptr || v.info->type != HOST_VAR_CHARACTER;

  char** levels = design_host::alloc_zero<char*>(pool, n);
  v.sorted_texts = design_host::alloc_zero<char*>(pool, n);
  v.sorted_numbers = design_host::alloc_zero<int32_t>(pool, n);
  v.raw = design_host::alloc_zero<LevelValue>(pool, n);
  int i = 0;
  for (LevelNode* node = list; node != nullptr && i < n; node = node->next, ++i) {
    levels[i] = static_cast<char*>(host_pool_alloc(pool, w, HOST_BLOCK_ZEROED));
    copy_padded(level_node_key(node), w, levels[i], w);
    if (!v.justification_kept) justify_text(levels[i], w, 'l', nullptr, nullptr);
    if (numeric) {
      v.raw[i].number = node->raw.number;
    } else {
      char* copy =
          static_cast<char*>(host_pool_alloc(pool, node->raw_length > 0 ? node->raw_length : 1, HOST_BLOCK_ZEROED));
      std::memcpy(copy, node->raw.text, node->raw_length);
      v.raw[i].text = copy;
      v.raw[i].length = node->raw_length;
    }
  }
  v.level_count = n;
  order_levels_and_code(pool, e, d, index, levels);

  for (int k = 0; k < n; ++k) {
    v.sorted_texts[k] = v.levels[k];
    v.sorted_numbers[k] = k;
  }
  sort_level_index(v.sorted_texts, v.sorted_numbers, n, w);
  *levels_out = v.levels;
  return n;
}
