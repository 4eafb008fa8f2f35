// object_set: test objects that live together, constructed in the order of
// their types and destroyed in reverse. A program holds its built-in objects
// as one (the generated builtin_objects.h names them), so that the program,
// the fuzz target that runs it in-process and the tests construct the same
// objects in the same order.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/test_object.h"

template <typename... Objects>
struct object_set {
    static constexpr size_t count = 0;
    bool all_registered() const { return true; }
    void vocabularies(std::vector<const object_vocabulary*>&) const {}
};

template <typename First, typename... Rest>
struct object_set<First, Rest...> {
    static constexpr size_t count = 1 + sizeof...(Rest);
    // Members are constructed in the order they are declared.
    First first;
    object_set<Rest...> rest;

    // Whether each object of the set is the one the registry finds by its name.
    bool all_registered() const {
        return find_object(first.name) == static_cast<const test_object*>(&first) && rest.all_registered();
    }

    // The vocabulary of each object's class, in the order of the set.
    void vocabularies(std::vector<const object_vocabulary*>& into) const {
        into.push_back(&first.vocabulary());
        rest.vocabularies(into);
    }
};
