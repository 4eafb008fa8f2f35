// The vocabulary of the scripts, declared once: for every kind of object a
// script can address, the events it acts on (`exe` steps) and the calls it
// checks (`chk` steps), with the attributes and child elements each reads; the
// elements of the steps themselves; and the data language of byte strings.
//
// Each object's table is made from its double's declarations (its calls and
// its table of events, check/test_double.h) and is reached through
// test_object::vocabulary(). Everything else reads from the tables:
//   - the doubles read their steps through them: a declared call or event
//     reads exactly what its row declares, and checked_call and step_event
//     (check/), which read by name, end the program on a name the table does
//     not declare, so code and table cannot drift apart;
//   - the warnings about a step that the object would ignore in part or in
//     full (review_*, below);
//   - `moduletest --vocabulary`, which prints them, and `moduletest --schema`,
//     the RELAX NG schema that editors and xmllint validate scripts with
//     (engine/vocabulary_output.cpp).
// Objects are named at run time (a socket by the `ret` of its CreateSocket
// step), so a table belongs to an object's class; the tables link up through
// the objects each kind creates, from the built-in objects on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class xml_io;

// A table's rows: a pointer to a static array and its length.
template <typename T>
struct vocabulary_list {
    const T* items = nullptr;
    size_t count = 0;
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
};

template <typename T, size_t N>
constexpr vocabulary_list<T> listed(const T (&items)[N]) {
    return {items, N};
}

// How an attribute's value is read (the attribute forms every double uses).
enum class value_form : uint8_t {
    text,     // compared byte for byte; absent matches only no text
    boolean,  // false when absent or exactly "false", true otherwise
    integer,  // decimal, hexadecimal after 0x, octal after a leading 0; 0 when absent
    name,     // an object's name, at most 32 bytes
};

struct vocabulary_attribute {
    const char* name;
    value_form form;
    const char* meaning;
    // The values that mean something, separated by spaces ("hex text"); null
    // when any value of the form does.
    const char* values = nullptr;
    // Whether a step without it is refused (a name always is).
    bool required = false;
};

// An element of a script: an event, a call, a step or an element of the data
// language.
struct vocabulary_element {
    const char* name;
    const char* meaning;
    vocabulary_list<vocabulary_attribute> attributes = {};
    // The child elements that are read: of each name only the first.
    vocabulary_list<const vocabulary_element*> children = {};
    // Content of the data language: character data and any number of these
    // elements, in any order (null: no such content).
    const vocabulary_list<const vocabulary_element*>* content = nullptr;
    // An element whose content is read only in a form that one of its
    // attributes names (data's type): that attribute. Without one of its
    // values the content stands for nothing, unless the attribute
    // `inline_bytes` (data's data) gives the bytes instead.
    const char* content_form = nullptr;
    const char* inline_bytes = nullptr;
    // Warnings of its own about an element of this kind, beyond what the
    // table can say (a frame's masking key that is no 4 bytes), given with
    // warn_element after its attributes and content have been reviewed;
    // null: none.
    void (*review)(const xml_io& doc, uint16_t element) = nullptr;
    // Which attributes (bit i) and children (bit 16 + i) the program has read
    // so far: the unit test of the tables checks that each is read somewhere.
    // (No element declares more than 16 of either.)
    mutable uint32_t read_marks = 0;
};

// The vocabulary of one kind of object (a class, or a factory that takes its
// expected calls under a fixed name without being an object).
struct object_vocabulary {
    const char* key;   // the class or factory declared: "TestSocket"
    const char* what;  // what it is, as a message names it: "socket"
    // The fixed names its objects have; none when each is named at run time,
    // and then `named_by` says by what ("the ret of its CreateSocket step").
    vocabulary_list<const char*> names;
    const char* named_by;
    const char* meaning;
    vocabulary_list<vocabulary_element> events;  // `exe` steps
    vocabulary_list<vocabulary_element> calls;   // `chk` steps
    // The kinds of object whose steps become possible through this one's.
    vocabulary_list<const object_vocabulary*> creates = {};
    // A factory: no object has the name, only its calls are checked under it.
    bool factory = false;
    // The operations of its interface that it implements without a check:
    // no step stands for them (a multiplexer's Run).
    vocabulary_list<const char*> ignored = {};
};

// The steps (`test`, `steps`, `exe`, `chk`, `inc`, `end`), which the engine reads.
extern const vocabulary_element step_test;
extern const vocabulary_element step_steps;
extern const vocabulary_element step_exe;
extern const vocabulary_element step_chk;
extern const vocabulary_element step_inc;
extern const vocabulary_element step_end;

// Looking names up in the tables. The program's own code names only what a
// table declares: a name missing from it is an error of the program, which
// vocabulary_drift reports before it ends the process.
const vocabulary_element* find_declared(const vocabulary_list<vocabulary_element>& elements, const char* name);
const vocabulary_element* find_declared(const vocabulary_list<const vocabulary_element*>& elements, const char* name);
const vocabulary_element& declared_event(const object_vocabulary& object, const char* name);
const vocabulary_element& declared_call(const object_vocabulary& object, const char* name);
// The attribute `name` of `element`, marked as read.
const vocabulary_attribute& declared_attribute(const vocabulary_element& element, const char* name);
// The child element `name` of `element`, marked as read.
const vocabulary_element& declared_child(const vocabulary_element& element, const char* name);
[[noreturn]] void vocabulary_drift(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Warnings about a step, from the tables: the kinds below, each given with
// warn_element (engine/warnings.h) in the current document, so that each is
// printed once per step, and ends the run under -strict.
// An `exe` step addressed to `name`, an object of `object`'s kind: its own
// attributes, its event (unknown to the object, or with attributes and
// children the event never reads, the data language inside) and any element
// after the event.
void review_exe_step(uint16_t step, const object_vocabulary& object, const char* name);
// A `chk` step that a call on `name` consumed: its own attributes, and the
// element `call` (the step's element that the call matched) against the
// call's declaration `operation`; any other element of the step is never
// read. With `call` xml_none, the call did not match: the step's first
// element is warned about when the object has no call of that name.
void review_chk_step(uint16_t step, uint16_t call, const object_vocabulary& object, const char* name,
                     const vocabulary_element* operation);
// An `inc` step: its own attributes and elements.
void review_inc_step(uint16_t step);
// An `end` step: it reads nothing.
void review_end_step(uint16_t step);

// Output (vocabulary_output.cpp). Every kind of object whose steps a run can
// reach from `roots` (the built-in objects' kinds), each once: a root, then
// the kinds its steps create, depth first.
std::vector<const object_vocabulary*> vocabulary_kinds(const std::vector<const object_vocabulary*>& roots);
// What makes `kinds` unfit to be one program's: two kinds of one key, a
// fixed object name that two kinds declare (the registry could hold only one
// of the objects), two events or two calls of one name in a kind. Empty
// when there is nothing; else what, as a sentence.
std::string vocabulary_conflict(const std::vector<const object_vocabulary*>& kinds);
// `moduletest --vocabulary`: the steps, the kinds and `data`, the data
// language's element (whose content names the others), as readable text.
void print_vocabulary(FILE* out, const std::vector<const object_vocabulary*>& kinds, const vocabulary_element& data);
// `moduletest --schema`: the same as a RELAX NG schema of the scripts.
void write_schema(FILE* out, const std::vector<const object_vocabulary*>& kinds, const vocabulary_element& data);
// `moduletest --vocabulary-page`: the same as a Markdown page of tables.
void write_vocabulary_page(FILE* out, const std::vector<const object_vocabulary*>& kinds,
                           const vocabulary_element& data);
