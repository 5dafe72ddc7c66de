// Turnbull intervals of a sample (Turnbull, 1976): the distinct endpoints are
// sorted in a vqsorttree, each tagged by how it was first met (exact time,
// left end, right end of a censored row); every left end immediately followed
// by a right end in sorted order closes one interval, and every exact time is
// a degenerate interval of its own.
#include <cstring>

#include "estimation/npmle_internal.h"

namespace {

struct EndpointNode {
  SortTreeLinks links;  // owned by the tree
  double key;           // the endpoint
  double value;         // equal to the key
  int32_t tag;          // 0 exact, 1 first met as a left end, 2 as a right end
};
static_assert(offsetof(EndpointNode, key) == 16);

constexpr int32_t kTagExact = 0, kTagLeft = 1, kTagRight = 2;

// Nodes come from the instance pool in slabs, so a large sample costs one
// allocation per slab and not one per endpoint.
struct NodeSlabs {
  NpmleWorkArea* w;
  static constexpr size_t kSlabNodes = 4096;
  void* head = nullptr;  // singly linked list of slabs (first word links)
  EndpointNode* cur = nullptr;
  size_t used = kSlabNodes;

  EndpointNode* take() {
    if (used == kSlabNodes) {
      auto* slab = static_cast<unsigned char*>(npmle_alloc(w, sizeof(void*) * 2 + kSlabNodes * sizeof(EndpointNode)));
      if (slab == nullptr) return nullptr;
      std::memcpy(slab, &head, sizeof head);
      head = slab;
      cur = reinterpret_cast<EndpointNode*>(slab + sizeof(void*) * 2);
      used = 0;
    }
    return &cur[used++];
  }
  ~NodeSlabs() {
    while (head != nullptr) {
      void* next;
      std::memcpy(&next, head, sizeof next);
      npmle_free(w, head);
      head = next;
    }
  }
};

}  // namespace

RowTable* build_turnbull_intervals(NpmleWorkArea* w, RowTable* cell, RowTable* sample_rows) {
  VqRowStore* rs = w->rowstore;
  VqSortTree* st = w->sorttree;
  RowTableDesc d{24, 24, 0, 0, nullptr};
  RowTable* out = rs->create_table(rs, &d);
  SortTreeParams params{1, 16, SORTTREE_KEY_DOUBLE, 1};
  SortTree* tree = out ? st->create(st, &params, 0, 0) : nullptr;
  if (tree == nullptr) {
    rs->release_table(&out);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  NodeSlabs slabs{w};
  bool ok = true;
  const int64_t n = rs->row_count(cell);
  for (int64_t i = 0; i < n && ok; ++i) {
    const double* c = rs->row_at(cell, i);
    const double* srow = rs->row_at(sample_rows, i);
    if (srow == nullptr || srow[0] == 0) continue;
    const bool exact = c[4] == static_cast<double>(CENSOR_EXACT);
    for (int end = 0; end < 2; ++end) {
      double v = c[end];
      if (st->find(tree, &v) != nullptr) continue;  // keeps the tag of its first insertion
      EndpointNode* node = slabs.take();
      if (node == nullptr) {
        ok = false;
        break;
      }
      node->key = node->value = v;
      node->tag = exact ? kTagExact : (end == 0 ? kTagLeft : kTagRight);
      st->insert(tree, node);
    }
  }
  // Walk the endpoints in ascending order.
  bool open = false;
  double pending_left = 0;
  for (auto* node = static_cast<EndpointNode*>(st->first(tree)); ok && node != nullptr;
       node = static_cast<EndpointNode*>(st->next(node))) {
    double interval[3] = {0, 0, 0};
    if (node->tag == kTagExact) {
      interval[0] = interval[1] = node->value;
      open = false;
    } else if (node->tag == kTagLeft) {
      pending_left = node->value;
      open = true;
      continue;
    } else {
      if (!open) continue;
      interval[0] = pending_left;
      interval[1] = node->value;
      open = false;
    }
    auto* row = static_cast<double*>(rs->current_row(out));
    if (row == nullptr) {
      ok = false;
      break;
    }
    std::memcpy(row, interval, sizeof interval);
    int64_t pos = rs->position(out);
    if (rs->append(out, pos, pos) != ROWSTORE_OK) ok = false;
  }
  st->clear(tree);
  st->destroy(tree);
  if (!ok) {
    rs->release_table(&out);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  rs->finish(out);
  return out;
}
