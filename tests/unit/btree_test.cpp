// Tests of the size-balanced tree: the documented shapes, and its invariants
// (order of keys, every size exact) after long random sequences of inserts
// and removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/btree.h"

namespace {

// Drives the tree with string-keyed nodes and compares its links, sizes and key order with what
// the calls must give. The node's two comparisons steer inserts and searches, and a recursive walk
// collects the keys in order while it recounts the sizes. The tests own the nodes and the tree
// links them in place, so each insert or remove returns the root that the next call must start
// from.
class node : public btree {
public:
    explicit node(std::string k) : key(std::move(k)) {}
    // The sign is that of the other key against this one: node b asked about node a returns -1.
    int compare(const btree* other) const override {
        int r = std::strcmp(static_cast<const node*>(other)->key.c_str(), key.c_str());
        return r < 0 ? -1 : r > 0;
    }
    // Keeps the direction of compare; with the opposite sign a search would turn away from where
    // the insert went.
    int compare_key(const void* k) const override {
        int r = std::strcmp(static_cast<const char*>(k), key.c_str());
        return r < 0 ? -1 : r > 0;
    }
    std::string key;
};

const node* as_node(const btree* b) { return static_cast<const node*>(b); }

// Checks order and sizes; returns the subtree's size and appends its keys in order.
int32_t check(const btree* b, std::vector<std::string>& keys) {
    if (!b) return 0;
    int32_t l = check(b->left, keys);
    keys.push_back(as_node(b)->key);
    int32_t r = check(b->right, keys);
    EXPECT_EQ(b->size, l + r + 1) << as_node(b)->key;
    return b->size;
}

// Without balancing, these inserts would leave a chain with a at the root and c two links below
// it.
TEST(Btree, AscendingInsertsRotateToTheMiddle) {
    node a("a"), b("b"), c("c");
    btree* root = nullptr;
    root = btree_insert(root, &a);
    root = btree_insert(root, &b);
    root = btree_insert(root, &c);
    EXPECT_EQ(root, &b);
    EXPECT_EQ(root->size, 3);
    EXPECT_EQ(root->left, &a);
    EXPECT_EQ(root->right, &c);

    // Removing the root with equal subtrees hangs c into a.
    root = btree_remove(root, &b);
    EXPECT_EQ(root, &a);
    EXPECT_EQ(root->size, 2);
    EXPECT_EQ(root->right, &c);
    EXPECT_EQ(b.size, 1);
    EXPECT_EQ(b.left, nullptr);
    EXPECT_EQ(b.right, nullptr);

    // A removed node enters again as a single node.
    root = btree_insert(root, &b);
    std::vector<std::string> keys;
    EXPECT_EQ(check(root, keys), 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Btree, FindAndUnsignedOrder) {
    node z("zebra"), e("\xE9t\xE9"), m("m");
    btree* root = nullptr;
    EXPECT_EQ(btree_find(root, "m"), nullptr);
    root = btree_insert(root, &z);
    root = btree_insert(root, &e);
    root = btree_insert(root, &m);
    EXPECT_EQ(btree_find(root, "m"), &m);
    EXPECT_EQ(btree_find(root, "\xE9t\xE9"), &e);
    // A prefix of a stored key is no match, because strcmp also compares the terminator.
    EXPECT_EQ(btree_find(root, "zeb"), nullptr);
    std::vector<std::string> keys;
    check(root, keys);
    EXPECT_EQ(keys.back(), "\xE9t\xE9");  // 0xE9 sorts after 'z'
}

TEST(Btree, InvariantsHoldUnderRandomInsertsAndRemoves) {
    std::mt19937 random(12345);
    std::vector<std::unique_ptr<node>> nodes;
    for (int i = 0; i < 400; ++i) nodes.push_back(std::make_unique<node>("k" + std::to_string(random() % 100000)));
    std::sort(nodes.begin(), nodes.end(), [](auto& x, auto& y) { return x->key < y->key; });
    // unique drops only equal neighbours, so it needs the sort above. Two nodes with one key would
    // break the one-to-one match between nodes and the flags in the vector below.
    nodes.erase(std::unique(nodes.begin(), nodes.end(), [](auto& x, auto& y) { return x->key == y->key; }), nodes.end());

    std::vector<bool> in(nodes.size(), false);
    btree* root = nullptr;
    size_t count = 0;
    for (int round = 0; round < 20000; ++round) {
        size_t i = random() % nodes.size();
        if (in[i]) {
            root = btree_remove(root, nodes[i].get());
            EXPECT_EQ(nodes[i]->size, 1);
            --count;
        } else {
            root = btree_insert(root, nodes[i].get());
            ++count;
        }
        in[i] = !in[i];
        // A full check walks the tree and looks up every node, so it runs on each 97th round and
        // on the last 99.
        if (round % 97 == 0 || round > 19900) {
            std::vector<std::string> keys;
            ASSERT_EQ(check(root, keys), static_cast<int32_t>(count));
            ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
            // is_sorted accepts equal neighbours, so duplicates need a check of their own.
            ASSERT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
            for (size_t j = 0; j < nodes.size(); ++j)
                ASSERT_EQ(btree_find(root, nodes[j]->key.c_str()) == nodes[j].get(), in[j]);
        }
    }
}

}  // namespace
