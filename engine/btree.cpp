// The size-balanced tree. Insertion and removal are recursive along one path
// and rebalance on the way back up with single rotations, chosen by comparing
// the sizes of the outer grandchild and the opposite subtree.
#include "engine/btree.h"

#include "engine/debug.h"

namespace {

inline int32_t size_of(const btree* node) { return node ? node->size : 0; }

// Rebalances after the `near` side of `node` grew (or the far side shrank):
// rotates the near child up when its outer grandchild outweighs the far
// subtree. balance_left is <left, right>, balance_right its mirror image.
template <btree* btree::*near, btree* btree::*far>
btree* balance(btree* node) {
    btree* child = node->*near;
    int32_t a = child->size;
    int32_t b = size_of(node->*far);
    int32_t c = size_of(child->*far);
    int32_t d = size_of(child->*near);
    int32_t n = c + 1 + b;  // the node's size after the rotation
    if (a - b <= 0 || a - b <= n - d) return node;
    node->*near = child->*far;
    child->*far = node;
    child->size = node->size;
    node->size = n;
    return child;
}

btree* balance_left(btree* node) { return balance<&btree::left, &btree::right>(node); }
btree* balance_right(btree* node) { return balance<&btree::right, &btree::left>(node); }

}  // namespace

btree* btree_insert(btree* root, btree* node) {
    if (!root) return node;
    // Rotations further down may change the node's own size: take it first.
    int32_t added = node->size;
    int r = root->compare(node);
    if (r < 0) {
        root->left = btree_insert(root->left, node);
        root->size += added;
        return balance_left(root);
    }
    if (r > 0) {
        root->right = btree_insert(root->right, node);
        root->size += added;
        return balance_right(root);
    }
    test_assert("btree-put");
}

btree* btree_remove(btree* root, btree* node) {
    if (!root) test_assert("btree-get");
    if (root == node) {
        btree* l = node->left;
        btree* r = node->right;
        btree* merged;
        if (size_of(r) < size_of(l)) merged = btree_insert(r, l);
        else if (r) merged = btree_insert(l, r);
        else merged = nullptr;
        node->left = nullptr;
        node->right = nullptr;
        node->size = 1;
        return merged;
    }
    if (root->compare(node) < 0) {
        root->left = btree_remove(root->left, node);
        root->size -= 1;
        return root->right ? balance_right(root) : root;
    }
    root->right = btree_remove(root->right, node);
    root->size -= 1;
    return root->left ? balance_left(root) : root;
}

btree* btree_find(btree* root, const void* key) {
    while (root) {
        int r = root->compare_key(key);
        if (r == 0) return root;
        root = r < 0 ? root->left : root->right;
    }
    return nullptr;
}
