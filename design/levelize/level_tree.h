// The level tree of one CLASS variable: its LevelNodes ordered by the bytes
// of their formatted value (unsigned, as the host tree orders them). The
// nodes live in the engine's pool; the map only indexes them.
#pragma once
#include <map>
#include <string_view>

#include "design/levelize/levelize_engine.h"

struct LevelTree {
  std::map<std::string_view, LevelNode*> nodes;  // key: the node's formatted value
};

// Inserts `node` keyed by its `width`-byte key; returns the node already
// holding that key, or null when `node` was inserted.
inline LevelNode* level_tree_insert(LevelTree* tree, LevelNode* node, int width) {
  auto [it, inserted] = tree->nodes.emplace(std::string_view(level_node_key(node), width), node);
  return inserted ? nullptr : it->second;
}

// Links the nodes in key order through `next`; returns the first.
inline LevelNode* level_tree_to_list(LevelTree* tree) {
  LevelNode* first = nullptr;
  LevelNode** link = &first;
  for (auto& [key, node] : tree->nodes) {
    *link = node;
    link = &node->next;
  }
  *link = nullptr;
  return first;
}
