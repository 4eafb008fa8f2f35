// test_object: the base of every object a script can name (doubles, drivers,
// the built-in "test_watch"). It is a node of the object registry keyed by its
// name, is listed in the result log when the engine exists at its creation,
// and acts on the `exe` steps addressed to it through execute(), as its
// class's vocabulary declares.
#pragma once

#include <cstdint>

#include "engine/btree.h"

struct object_vocabulary;

constexpr int test_object_name_max = 32;

class test_object : public btree {
public:
    // With a name: registers the object (a taken name raises "btree-put") and,
    // once the engine exists, lists it in the log. Without one: neither.
    explicit test_object(const char* object_name);
    ~test_object() override;

    int compare(const btree* other) const override;
    int compare_key(const void* key) const override;

    // Acts on the `exe` step at `step` in the engine's document.
    virtual void execute(uint16_t step) = 0;
    // Kept so that the table of operations has its documented layout; answers 0.
    virtual int placeholder_value() { return 0; }
    // The events and calls of the object's class, and what each reads
    // (engine/vocabulary.h): the warnings about its steps come from there.
    virtual const object_vocabulary& vocabulary() const = 0;

    char name[test_object_name_max + 1];
};

// The registry: the root of the tree of all live named test objects.
extern btree* object_registry;

// The live object of that name, or null. The object found last for a name is
// remembered and found again without a search of the tree.
test_object* find_object(const char* name);
// Forgets the objects remembered by find_object (the registry is emptied
// without destroying them: engine/in_process_run.h).
void forget_found_objects();
