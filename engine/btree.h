// btree: the base of the nodes of an ordered binary tree balanced by subtree
// sizes. The object registry is such a tree: every test_object is a node of it,
// keyed by its name. Nodes are linked into the tree itself, so the tree never
// allocates; every operation takes a root and returns the new root.
#pragma once

#include <cstdint>

class btree {
public:
    btree() = default;
    btree(const btree&) = delete;
    btree& operator=(const btree&) = delete;

    // Negative, 0 or positive as the other node's key is smaller than, equal
    // to or greater than this node's key.
    virtual int compare(const btree* other) const = 0;
    // The same for a bare key.
    virtual int compare_key(const void* key) const = 0;
    // Kept so that the table of operations has its documented layout; empty.
    virtual void placeholder() {}
    virtual ~btree() = default;

    int32_t size = 1;
    btree* left = nullptr;
    btree* right = nullptr;
};

// Inserts `node` (which may be the root of a whole subtree whose keys lie
// between the same neighbours). A key already present raises "btree-put".
btree* btree_insert(btree* root, btree* node);
// Unlinks `node`, leaving it alone with size 1. A node not in the tree raises "btree-get".
btree* btree_remove(btree* root, btree* node);
btree* btree_find(btree* root, const void* key);
