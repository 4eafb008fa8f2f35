// The size-balanced tree. Insertion and removal are recursive along one path
// and rebalance on the way back up with single rotations, chosen by comparing
// the sizes of the outer grandchild and the opposite subtree.
#include "engine/btree.h"

#include "engine/debug.h"

namespace {

inline int32_t size_of(const btree* node) { return node ? node->size : 0; }

// The left side may be too heavy: rotate right when its outer grandchild
// outweighs the right subtree.
btree* balance_left(btree* node) {
    btree* l = node->left;
    int32_t a = l->size;
    int32_t b = size_of(node->right);
    int32_t c = size_of(l->right);
    int32_t d = size_of(l->left);
    int32_t n = c + 1 + b;
    if (a - b <= 0 || a - b <= n - d) return node;
    node->left = l->right;
    l->right = node;
    l->size = node->size;
    node->size = n;
    return l;
}

btree* balance_right(btree* node) {
    btree* r = node->right;
    int32_t a = r->size;
    int32_t b = size_of(node->left);
    int32_t c = size_of(r->left);
    int32_t d = size_of(r->right);
    int32_t n = c + 1 + b;
    if (a - b <= 0 || a - b <= n - d) return node;
    node->right = r->left;
    r->left = node;
    r->size = node->size;
    node->size = n;
    return r;
}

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
