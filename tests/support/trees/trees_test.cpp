// Threaded AVL tree and the balanced tree with its ordered walk. Every
// structural test also checks the invariants directly: heights, balances,
// threads and key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "support/trees/balanced_tree.h"
#include "support/trees/threaded_avl.h"
#include "tests/common/test_host.h"

namespace {

struct IntNode {
  AvlNode header;
  int32_t key;
};
constexpr size_t KEY = offsetof(IntNode, key);

bool thread(uintptr_t l) { return l & 1; }
IntNode* node_of(uintptr_t l) { return reinterpret_cast<IntNode*>(l & ~uintptr_t{1}); }

// Height of the subtree; checks balances and that threads point to the
// in-order neighbours (collected in `order`).
int check_avl(IntNode* n, std::vector<IntNode*>& order) {
  int hl = 0, hr = 0;
  if (!thread(n->header.left)) hl = check_avl(node_of(n->header.left), order);
  order.push_back(n);
  if (!thread(n->header.right)) hr = check_avl(node_of(n->header.right), order);
  EXPECT_EQ(n->header.balance, hr - hl) << "key " << n->key;
  return 1 + std::max(hl, hr);
}

void check_tree(AvlNode* root, const std::vector<int>& want_keys) {
  std::vector<IntNode*> order;
  if (root) check_avl(reinterpret_cast<IntNode*>(root), order);
  ASSERT_EQ(order.size(), want_keys.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i]->key, want_keys[i]);
    uintptr_t lt = order[i]->header.left, rt = order[i]->header.right;
    if (thread(lt)) {
      EXPECT_EQ(node_of(lt), i ? order[i - 1] : nullptr);
    }
    if (thread(rt)) {
      EXPECT_EQ(node_of(rt), i + 1 < order.size() ? order[i + 1] : nullptr);
    }
  }
  // The successor walk agrees.
  std::vector<int> walked;
  for (AvlNode* p = avl_first(root); p; p = avl_next(p)) walked.push_back(reinterpret_cast<IntNode*>(p)->key);
  EXPECT_EQ(walked, want_keys);
}

}  // namespace

TEST(ThreadedAvl, ThreeInsertsRotateToBalancedRoot) {
  IntNode n[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
  AvlNode* root = nullptr;
  for (auto& x : n) EXPECT_EQ(avl_insert_int(&root, &x.header, KEY), &x.header);
  EXPECT_EQ(root, &n[1].header);
  EXPECT_EQ(root->balance, 0);
  EXPECT_EQ(avl_first(root), &n[0].header);
  check_tree(root, {1, 2, 3});
  EXPECT_EQ(avl_next(&n[2].header), nullptr);
}

TEST(ThreadedAvl, DuplicateFindAndDelete) {
  IntNode n[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
  AvlNode* root = nullptr;
  for (auto& x : n) avl_insert_int(&root, &x.header, KEY);
  IntNode dup{{}, 2};
  EXPECT_EQ(avl_insert_int(&root, &dup.header, KEY), &n[1].header);
  check_tree(root, {1, 2, 3});
  int32_t k = 3;
  EXPECT_EQ(avl_find_int(root, &k, KEY), &n[2].header);
  k = 7;
  EXPECT_EQ(avl_find_int(root, &k, KEY), nullptr);
  EXPECT_EQ(avl_delete_int(&root, &k, KEY), nullptr);
  k = 2;  // the root
  EXPECT_EQ(avl_delete_int(&root, &k, KEY), &n[1].header);
  EXPECT_EQ(n[1].header.left, 0u);
  EXPECT_EQ(n[1].header.right, 0u);
  check_tree(root, {1, 3});
  for (int32_t key : {1, 3}) avl_delete_int(&root, &key, KEY);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(avl_first(root), nullptr);
}

TEST(ThreadedAvl, RandomInsertsAndDeletesKeepInvariants) {
  std::mt19937 rng(12345);
  std::vector<IntNode> pool(600);
  std::vector<int> keys;
  AvlNode* root = nullptr;
  for (size_t i = 0; i < pool.size(); ++i) {
    pool[i].key = static_cast<int32_t>(rng() % 2000) - 1000;
    if (avl_insert_int(&root, &pool[i].header, KEY) == &pool[i].header) keys.push_back(pool[i].key);
  }
  std::sort(keys.begin(), keys.end());
  check_tree(root, keys);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<int> left(keys.begin() + 300, keys.end());
  for (int i = 0; i < 300; ++i) ASSERT_NE(avl_delete_int(&root, &keys[i], KEY), nullptr);
  std::sort(left.begin(), left.end());
  check_tree(root, left);
}

TEST(ThreadedAvl, ByteKeys) {
  struct NameNode {
    AvlNode header;
    char name[4];
  };
  NameNode n[] = {{{}, {'b', 'e', 't', 'a'}}, {{}, {'a', 'l', 'p', 'h'}}, {{}, {'g', 'a', 'm', 'm'}}};
  AvlNode* root = nullptr;
  for (auto& x : n) avl_insert_bytes(&root, &x.header, offsetof(NameNode, name), 4);
  EXPECT_EQ(avl_first(root), &n[1].header);
  EXPECT_EQ(avl_find_bytes(root, "gamm", offsetof(NameNode, name), 4), &n[2].header);
  EXPECT_EQ(avl_find_bytes(root, "zeta", offsetof(NameNode, name), 4), nullptr);
}

namespace {

struct BNode {
  BalancedNode header;
  double key;
};
constexpr int BKEY = offsetof(BNode, key);

int check_balanced(BalancedNode* n) {
  if (!n) return 0;
  int hl = check_balanced(n->left), hr = check_balanced(n->right);
  EXPECT_EQ(n->balance, hr - hl);
  return 1 + std::max(hl, hr);
}

std::vector<double> walk_all(BalancedNode* root) {
  std::vector<double> keys;
  for (BalancedNode* p = ZTREORD(root); p; p = ZTREORD(root)) keys.push_back(reinterpret_cast<BNode*>(p)->key);
  return keys;
}

}  // namespace

TEST(BalancedTree, InsertFindAndWalkInOrder) {
  censurv_test::TestHost host;
  std::mt19937 rng(7);
  std::vector<BNode> nodes(500);
  std::vector<double> keys;
  BalancedNode* root = nullptr;
  for (auto& n : nodes) {
    n.key = static_cast<double>(rng() % 100000) / 7.0;
    if (ztrebld(&root, &n.header, -1, BKEY, nullptr) == &n.header) keys.push_back(n.key);
  }
  check_balanced(root);
  std::sort(keys.begin(), keys.end());
  int16_t root_balance = root->balance;
  BalancedNode* root_left = root->left;
  EXPECT_EQ(walk_all(root), keys);
  EXPECT_EQ(root->balance, root_balance);  // restored after the walk
  EXPECT_EQ(root->left, root_left);
  BNode probe{{}, keys[17]};
  BalancedNode* found = ztrefind(&root, &probe, -1, BKEY, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(reinterpret_cast<BNode*>(found)->key, keys[17]);
  probe.key = -1;
  EXPECT_EQ(ztrefind(&root, &probe, -1, BKEY, nullptr), nullptr);
  BNode dup{{}, keys[3]};
  EXPECT_NE(ztrebld(&root, &dup.header, -1, BKEY, nullptr), &dup.header);
}

TEST(BalancedTree, SingleNodeWalkAndEarlyStop) {
  censurv_test::TestHost host;
  BNode a{{}, 1.0};
  BalancedNode* root = nullptr;
  ztrebld(&root, &a.header, -1, BKEY, nullptr);
  EXPECT_EQ(ZTREORD(root), &a.header);
  EXPECT_EQ(ZTREORD(root), nullptr);
  EXPECT_EQ(a.header.balance, 0);
  EXPECT_EQ(a.header.left, nullptr);
  BNode b{{}, 0.5}, c{{}, 2.0};
  ztrebld(&root, &b.header, -1, BKEY, nullptr);
  ztrebld(&root, &c.header, -1, BKEY, nullptr);
  EXPECT_EQ(ZTREORD(root), &b.header);
  ztrestop(root);
  EXPECT_EQ(root->balance, 0);
  EXPECT_EQ(root->left, &b.header);
  EXPECT_EQ(walk_all(root), (std::vector<double>{0.5, 1.0, 2.0}));  // a new walk from the smallest
}

namespace {
// Consistent while descending, then 0 for the same pair: the second pass
// of the insertion sees an inconsistent comparator.
int fickle_calls = 0;
int fickle_compare(const void* a, const void* b, int, int) {
  ++fickle_calls;
  if (fickle_calls > 2) return 0;
  double x = reinterpret_cast<const BNode*>(a)->key, y = reinterpret_cast<const BNode*>(b)->key;
  return x < y ? -1 : 1;
}
}  // namespace

TEST(BalancedTree, InconsistentCompareIsReported) {
  censurv_test::TestHost host;
  BNode a{{}, 1.0}, b{{}, 2.0}, c{{}, 3.0};
  BalancedNode* root = nullptr;
  ztrebld(&root, &a.header, 0, 0, fickle_compare);
  fickle_calls = 0;
  ztrebld(&root, &c.header, 0, 0, fickle_compare);  // a leans right now
  EXPECT_TRUE(host.take_log().empty());
  // b descends past a and c (two calls); the pass that sets the balances
  // then compares b with a again and gets 0.
  fickle_calls = 0;
  EXPECT_EQ(ztrebld(&root, &b.header, 0, 0, fickle_compare), nullptr);
  EXPECT_NE(host.take_log().find("ztrebld: invalid compare"), std::string::npos);
  // The tree is as before: b is not linked, a still leans right.
  EXPECT_EQ(root, &a.header);
  EXPECT_EQ(c.header.left, nullptr);
  EXPECT_EQ(a.header.balance, 1);
}

TEST(BalancedTree, WalkDeeperThanItsStackEndsWithMessage) {
  censurv_test::TestHost host;
  // A left chain of 962 nodes, linked by hand (no balanced tree is this deep).
  std::vector<BNode> chain(962);
  for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].header.left = &chain[i + 1].header;
  BalancedNode* root = &chain[0].header;
  root->balance = -1;
  EXPECT_EQ(ZTREORD(root), nullptr);
  EXPECT_NE(host.take_log().find("ZTREORD: overflow stack"), std::string::npos);
  EXPECT_EQ(root->balance, -1);
  EXPECT_EQ(root->left, &chain[1].header);
}
