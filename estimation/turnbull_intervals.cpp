// Turnbull intervals of a sample (Turnbull, 1976): the distinct endpoints are
// sorted in a vqsorttree, each tagged by how it was first met (exact time,
// left end, right end of a censored row); every left end immediately followed
// by a right end in sorted order closes one interval, and every exact time is
// a degenerate interval of its own.
#include <cstring>
#include <vector>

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

// The bit patterns of the endpoints already in the tree, in an open-addressing
// hash set. A sample of n rows meets 2n endpoints but usually far fewer
// distinct ones; a hit here answers the tree's find (the node is there) at a
// fraction of its cost. A miss, or a set that could not grow, falls through
// to the tree, so the tree alone still decides what is inserted and with
// which tag.
class SeenEndpoints {
 public:
  bool contains(double v) const {
    if (slots_.empty()) return false;
    const uint64_t key = bits(v);
    for (size_t k = hash(key) & mask_;; k = (k + 1) & mask_) {
      if (!used_[k]) return false;
      if (slots_[k] == key) return true;
    }
  }
  void add(double v) {
    if (2 * (count_ + 1) > slots_.size() && !grow()) return;
    place(bits(v));
  }

 private:
  static uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  static size_t hash(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20); }
  void place(uint64_t key) {
    size_t k = hash(key) & mask_;
    while (used_[k]) {
      if (slots_[k] == key) return;
      k = (k + 1) & mask_;
    }
    used_[k] = 1;
    slots_[k] = key;
    ++count_;
  }
  bool grow() {
    const size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
    std::vector<uint64_t> old_slots;
    std::vector<uint8_t> old_used;
    try {
      old_slots.assign(size, 0);
      old_used.assign(size, 0);
    } catch (...) {
      return false;  // the tree still answers every find
    }
    old_slots.swap(slots_);
    old_used.swap(used_);
    mask_ = size - 1;
    count_ = 0;
    for (size_t k = 0; k < old_slots.size(); ++k)
      if (old_used[k]) place(old_slots[k]);
    return true;
  }
  std::vector<uint64_t> slots_;
  std::vector<uint8_t> used_;
  size_t mask_ = 0;
  size_t count_ = 0;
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
  SeenEndpoints seen;
  bool ok = true;
  const int64_t n = rs->row_count(cell);
  for (int64_t i = 0; i < n && ok; ++i) {
    const double* c = rs->row_at(cell, i);
    const double* srow = rs->row_at(sample_rows, i);
    if (srow == nullptr || srow[0] == 0) continue;
    // A row whose ends coincide (an interval-coded row with equal times keeps
    // its ends unshifted) is a point observation like an exact one: as a
    // left end that no right end closes it would make no interval and its
    // unit would silently fall out of the estimate.
    const bool exact = c[4] == static_cast<double>(CENSOR_EXACT) || c[0] == c[1];
    for (int end = 0; end < 2; ++end) {
      double v = c[end];
      if (seen.contains(v)) continue;  // in the tree already
      if (st->find(tree, &v) != nullptr) {
        seen.add(v);
        continue;  // keeps the tag of its first insertion
      }
      EndpointNode* node = slabs.take();
      if (node == nullptr) {
        ok = false;
        break;
      }
      node->key = node->value = v;
      node->tag = exact ? kTagExact : (end == 0 ? kTagLeft : kTagRight);
      st->insert(tree, node);
      seen.add(v);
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
