// Turnbull intervals of a sample (Turnbull, 1976): the distinct endpoints are
// sorted in a vqsorttree, each tagged with every role it plays (exact time,
// left end, right end of a censored row); every left end immediately followed
// by a right end in sorted order closes one interval, and every exact time is
// a degenerate interval of its own. A value that is both a left and a right
// end is a degenerate interval too: the closed rows meeting there share only
// that point. Keeping every role, and not only the first one met, makes the
// intervals independent of the row order and gives every row at least one
// interval inside it, also where unshifted ends meet (0, denormals, the
// largest finite times).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "estimation/npmle_internal.h"
#include "estimation/row_fill.h"

namespace {

struct EndpointNode {
  SortTreeLinks links;  // owned by the tree
  double key;           // the endpoint
  double value;         // equal to the key
  int32_t roles;        // kRole* bits: how the value was met
};
static_assert(offsetof(EndpointNode, key) == 16);

constexpr int32_t kRoleExact = 1, kRoleLeft = 2, kRoleRight = 4;

// The two ends of a cell row in the order they are met, with the role each
// plays unless the row is a point observation.
struct RowEnd {
  CellColumn column;
  int32_t role;
};
constexpr RowEnd kRowEnds[2] = {{CELL_LEFT, kRoleLeft}, {CELL_RIGHT, kRoleRight}};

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
  // Returns the node taken last, unused.
  void give_back(EndpointNode* node) {
    if (used > 0 && node == &cur[used - 1]) --used;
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

// The slot of an endpoint's bit pattern in an open-addressing table: every
// bit of the pattern moves the slot. Times on a decimal grid (0.01, 4.31, ...)
// share the low bits of their mantissas in a few repeating patterns; a hash of
// those bits alone put the 1,456 distinct ends of a 10^5-row sample in 25
// slots, and every look-up then walked a run of some 60 of them.
inline size_t endpoint_hash(uint64_t key) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  key ^= key >> 33;
  return static_cast<size_t>(key);
}

// The bit patterns of the endpoints already in the tree with their nodes, in
// an open-addressing hash map. A sample of n rows meets 2n endpoints but
// usually far fewer distinct ones; a hit here answers the tree's find at a
// fraction of its cost. A miss, or a map that could not grow, falls through
// to the tree, so the tree alone still decides what is inserted.
class SeenEndpoints {
 public:
  EndpointNode* find(double v) const {
    if (slots_.empty()) return nullptr;
    const uint64_t key = bits(v);
    for (size_t k = hash(key) & mask_;; k = (k + 1) & mask_) {
      if (!used_[k]) return nullptr;
      if (slots_[k] == key) return nodes_[k];
    }
  }
  void add(double v, EndpointNode* node) {
    if (2 * (count_ + 1) > slots_.size() && !grow()) return;
    place(bits(v), node);
  }

 private:
  static uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  static size_t hash(uint64_t key) { return endpoint_hash(key); }
  void place(uint64_t key, EndpointNode* node) {
    size_t k = hash(key) & mask_;
    while (used_[k]) {
      if (slots_[k] == key) return;
      k = (k + 1) & mask_;
    }
    used_[k] = 1;
    slots_[k] = key;
    nodes_[k] = node;
    ++count_;
  }
  bool grow() {
    const size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
    std::vector<uint64_t> old_slots;
    std::vector<uint8_t> old_used;
    std::vector<EndpointNode*> old_nodes;
    try {
      old_slots.assign(size, 0);
      old_used.assign(size, 0);
      old_nodes.assign(size, nullptr);
    } catch (const std::bad_alloc&) {
      return false;  // the tree still answers every find
    }
    old_slots.swap(slots_);
    old_used.swap(used_);
    old_nodes.swap(nodes_);
    mask_ = size - 1;
    count_ = 0;
    for (size_t k = 0; k < old_slots.size(); ++k)
      if (old_used[k]) place(old_slots[k], old_nodes[k]);
    return true;
  }
  std::vector<uint64_t> slots_;
  std::vector<uint8_t> used_;
  std::vector<EndpointNode*> nodes_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// A large sample's endpoints are first gathered per block of rows side by
// side: each block keeps its distinct values (by bit pattern) in the order
// they first appear, with every role each played in the block. Putting the
// blocks' lists into the tree block after block then meets every value in
// the order of a pass over all rows, so every node gets the value first met
// among those the tree takes as equal, and the roles of all of them. A block
// with more distinct values than its list holds is read row by row instead.
constexpr int64_t kBlockRows = 16384;   // rows of a block
constexpr int32_t kBlockValues = 4096;  // distinct values a block's list holds
constexpr int32_t kBlockSlots = 8192;   // its hash slots (a power of 2)

struct BlockValues {
  double* value;   // kBlockValues
  int32_t* roles;  // kBlockValues
  int32_t* slot;   // kBlockSlots: 1 + the list index, or 0 when free
  int32_t count;   // distinct values listed
  bool overflow;   // too many: the block is read row by row
};

size_t block_values_bytes() {
  return kBlockValues * (sizeof(double) + sizeof(int32_t)) + kBlockSlots * sizeof(int32_t);
}

void gather_block(BlockValues* b, VqRowStore* rs, RowTable* cell, RowTable* sample_rows, int64_t first, int64_t end) {
  std::fill(b->slot, b->slot + kBlockSlots, 0);
  b->count = 0;
  b->overflow = false;
  for (int64_t i = first; i < end; ++i) {
    const double* c = rs->row_at(cell, i);
    const double* srow = rs->row_at(sample_rows, i);
    if (srow == nullptr || srow[SAMPLE_FREQUENCY] == 0) continue;
    const bool exact = is_point_row(c);
    for (const RowEnd& e : kRowEnds) {
      const double v = c[e.column];
      const int32_t role = exact ? kRoleExact : e.role;
      uint64_t key;
      std::memcpy(&key, &v, sizeof key);
      size_t k = endpoint_hash(key) & (kBlockSlots - 1);
      for (;; k = (k + 1) & (kBlockSlots - 1)) {
        const int32_t at = b->slot[k];
        if (at == 0) break;
        uint64_t other;
        std::memcpy(&other, &b->value[at - 1], sizeof other);
        if (other == key) break;
      }
      if (b->slot[k] != 0) {
        b->roles[b->slot[k] - 1] |= role;
        continue;
      }
      if (b->count == kBlockValues) {
        b->overflow = true;
        return;
      }
      b->value[b->count] = v;
      b->roles[b->count] = role;
      b->slot[k] = ++b->count;
    }
  }
}

}  // namespace

RowTable* build_turnbull_intervals(NpmleWorkArea* w, RowTable* cell, RowTable* sample_rows) {
  VqRowStore* rs = w->rowstore;
  VqSortTree* st = w->sorttree;
  RowTableDesc d{kIntervalRowBytes, kIntervalRowBytes, 0, 0, nullptr};
  RowTable* out = rs->create_table(rs, &d);
  SortTreeParams params{1, 16, SORTTREE_KEY_DOUBLE, 1};
  SortTree* tree = out ? st->create(st, &params, 0, 0) : nullptr;
  if (tree == nullptr) {
    rs->release_table(&out);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  // The tree, and the table unless it is returned, go back on every way
  // out, also when an allocation throws on the way.
  struct Held {
    VqRowStore* rs;
    VqSortTree* st;
    SortTree* tree;
    RowTable* out;
    ~Held() {
      st->clear(tree);
      st->destroy(tree);
      if (out != nullptr) rs->release_table(&out);
    }
  } held{rs, st, tree, out};
  NodeSlabs slabs{w};
  SeenEndpoints seen;
  bool ok = true;
  // Files one value met in the given role. A value the map does not know
  // goes to the tree's insert, which finds an equal key itself (another bit
  // pattern of the same number, as -0 for 0): the new node then goes back.
  auto meet = [&](double v, int32_t role) {
    EndpointNode* node = seen.find(v);
    if (node != nullptr) {
      node->roles |= role;
      return true;
    }
    node = slabs.take();
    if (node == nullptr) return false;
    node->key = node->value = v;
    node->roles = role;
    auto* in = static_cast<EndpointNode*>(st->insert(tree, node));
    if (in == nullptr) return false;  // the tree could not grow
    if (in != node) {
      slabs.give_back(node);
      in->roles |= role;
    }
    seen.add(v, in);
    return true;
  };
  // The rows first to last, both ends of each.
  auto meet_rows = [&](int64_t first, int64_t end) {
    for (int64_t i = first; i < end && ok; ++i) {
      const double* c = rs->row_at(cell, i);
      const double* srow = rs->row_at(sample_rows, i);
      if (srow == nullptr || srow[SAMPLE_FREQUENCY] == 0) continue;
      // A row whose ends coincide is a point observation like an exact one:
      // as a left end that no right end closes it would make no interval and
      // its unit would silently fall out of the estimate.
      const bool exact = is_point_row(c);
      for (const RowEnd& e : kRowEnds)
        if (ok) ok = meet(c[e.column], exact ? kRoleExact : e.role);
    }
  };
  const int64_t n = rs->row_count(cell);
  const int64_t blocks = (n + kBlockRows - 1) / kBlockRows;
  void* lists = blocks >= 2 ? npmle_alloc(w, static_cast<size_t>(blocks) * block_values_bytes()) : nullptr;
  std::vector<BlockValues> block;
  if (lists != nullptr) {
    try {
      block.resize(static_cast<size_t>(blocks));
    } catch (const std::bad_alloc&) {
      block.clear();
    }
  }
  if (!block.empty()) {
    auto* at = static_cast<unsigned char*>(lists);
    for (BlockValues& b : block) {
      b.value = reinterpret_cast<double*>(at);
      b.roles = reinterpret_cast<int32_t*>(at + kBlockValues * sizeof(double));
      b.slot = reinterpret_cast<int32_t*>(at + kBlockValues * (sizeof(double) + sizeof(int32_t)));
      at += block_values_bytes();
    }
    for_items(rs, blocks, n, [&](int64_t b) {
      gather_block(&block[static_cast<size_t>(b)], rs, cell, sample_rows, b * kBlockRows,
                   std::min(n, (b + 1) * kBlockRows));
    });
    for (int64_t b = 0; b < blocks && ok; ++b) {
      const BlockValues& l = block[static_cast<size_t>(b)];
      if (l.overflow) {
        meet_rows(b * kBlockRows, std::min(n, (b + 1) * kBlockRows));
        continue;
      }
      for (int32_t k = 0; k < l.count && ok; ++k) ok = meet(l.value[k], l.roles[k]);
    }
  } else {
    meet_rows(0, n);
  }
  npmle_free(w, lists);
  // Walk the endpoints in ascending order.
  bool open = false;
  double pending_left = 0;
  for (auto* node = static_cast<EndpointNode*>(st->first(tree)); ok && node != nullptr;
       node = static_cast<EndpointNode*>(st->next(node))) {
    double interval[INTERVAL_COLUMNS] = {};
    const int32_t roles = node->roles;
    if ((roles & kRoleExact) != 0 || roles == (kRoleLeft | kRoleRight)) {
      interval[INTERVAL_LEFT] = interval[INTERVAL_RIGHT] = node->value;
      open = false;
    } else if (roles == kRoleLeft) {
      pending_left = node->value;
      open = true;
      continue;
    } else {
      if (!open) continue;
      interval[INTERVAL_LEFT] = pending_left;
      interval[INTERVAL_RIGHT] = node->value;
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
  if (!ok) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  rs->finish(out);
  held.out = nullptr;  // the caller's now
  return out;
}
