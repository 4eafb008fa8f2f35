// test_object: registration by name, the registry's key order, and the
// refusal of names that do not fit.
#include "engine/test_object.h"

#include <cstring>

#include "engine/debug.h"
#include "engine/test.h"

btree* object_registry = nullptr;

namespace {

// The objects found last, one per slot, a slot chosen by the name's length
// and its first and last bytes: a run names the same few objects step after
// step, and a hit costs one compare of bytes instead of a compare at every
// level of the tree. Every object leaves its slot when it is destroyed.
constexpr size_t cache_slots = 32;
test_object* found_last[cache_slots];

size_t slot_of(const char* name, size_t length) {
    if (length == 0) return 0;
    unsigned first = static_cast<unsigned char>(name[0]);
    unsigned last = static_cast<unsigned char>(name[length - 1]);
    return (length + first * 3 + last * 7) % cache_slots;
}

// Byte order of two names as unsigned values: -1, 0 or 1 as `a` sorts before,
// with or after `b`.
int compare_names(const char* a, const char* b) {
    int r = std::strcmp(a, b);  // strcmp compares as unsigned char
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

test_object::test_object(const char* object_name) {
    name[0] = 0;
    if (!object_name) return;
    size_t length = std::strlen(object_name);
    if (length > static_cast<size_t>(test_object_name_max)) {
        // Cutting the name could make two objects collide; refuse it instead.
        if (!global_engine) test_assert("object name longer than 32 bytes");
        test_debug("object name \"%.200s\" is longer than %d bytes", object_name, test_object_name_max);
        global_engine->fail("object name too long");
    }
    std::memcpy(name, object_name, length + 1);
    object_registry = btree_insert(object_registry, this);
    if (global_engine) global_engine->add_object(name);
}

test_object::~test_object() {
    test_object*& slot = found_last[slot_of(name, std::strlen(name))];
    if (slot == this) slot = nullptr;
    object_registry = btree_remove(object_registry, this);
}

int test_object::compare(const btree* other) const {
    return compare_names(static_cast<const test_object*>(other)->name, name);
}

int test_object::compare_key(const void* key) const { return compare_names(static_cast<const char*>(key), name); }

test_object* find_object(const char* object_name) {
    // A name longer than any object's is in no slot (and in no tree).
    size_t length = strnlen(object_name, test_object_name_max + 1);
    if (length > static_cast<size_t>(test_object_name_max)) return nullptr;
    test_object*& slot = found_last[slot_of(object_name, length)];
    // Both names have length + 1 bytes to compare: the name array holds 33.
    if (slot && std::memcmp(slot->name, object_name, length + 1) == 0) return slot;
    test_object* found = static_cast<test_object*>(btree_find(object_registry, object_name));
    if (found) slot = found;
    return found;
}

void forget_found_objects() {
    for (test_object*& slot : found_last) slot = nullptr;
}
