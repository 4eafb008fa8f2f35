// test_double: a double declared once. Each operation of the double's
// interface is declared in one line or two, and that declaration is at once
// its vocabulary row (name, meaning, attributes and their forms, a `data`
// child) and its check; each event is a row of a table that names its
// handler. Nothing is written twice, and no operation goes unchecked by
// accident: the double's overrides are made from the declarations only.
//
//     MODULETEST_OPERATIONS(TestSocket, Connect, Shutdown);
//
//     class TestSocket : public test_double<TestSocket, ISocket> {
//     public:
//         TestSocket(const char* name, USocket* user) : test_double(name), user_(user) {}
//         static const object_vocabulary declaration;  // = described<TestSocket>({...}) in the .cpp
//
//     private:
//         void closed() { user_->SocketClose(this); }
//         USocket* user_;
//
//     public:
//         MODULETEST_CALL(Connect, "the client connects", text("address", "its address"), answer(true));
//         MODULETEST_CALL(Shutdown, "the client shuts the connection down");
//         static constexpr auto events = event_table(
//             event("SocketClose", "the connection has ended", &TestSocket::closed));
//     };
//
// MODULETEST_OPERATIONS lists every operation of the interface, in the order
// the vocabulary shows them. Each is declared in the class as
//   - MODULETEST_CALL(Operation, meaning, words...): a call the double
//     checks. Its words (check/double_words.h) take the operation's
//     parameters in order, one each (data takes a pointer and a length, any
//     a parameter that is not compared), and say what it gives back: its
//     results (returns), a fixed answer (answer), what runs once it is
//     accepted (then) or before it is checked (before);
//   - MODULETEST_IGNORED(Operation), MODULETEST_IGNORED_ANSWER(Operation,
//     value): implemented without a check, answering a value-initialised
//     result or `value`; `--vocabulary` lists it;
//   - MODULETEST_FUNCTION(Name, Type, meaning, words...): a function that is
//     no operation of the interface (a factory, a free function), checked
//     like a call, which the double's code calls as `Kind::Name(arguments)`;
//     a factory_double declares only these.
// The declarations and the table of events come last in the class, public:
// the class is not complete inside them, so a hook or handler they name
// (&TestSocket::closed) is declared above them.
//
// What does not build, each with a message that names it: an operation of
// the interface that the list leaves out (the compiler's note names it), a
// listed operation declared neither way, or declared as a call but no
// operation of the interface, words that do not take the operation's
// parameters, a call that returns a value without saying which, two events
// or calls of one name, a declaration that is not public.
//
// A check compares every argument of the call with the step's attribute or
// `data` child, writes the call as it really happened when it is not
// accepted ("check missed", "check failed": engine/actual_call.h), and hands
// the results to the hook or returns the one result. The texts a hook is
// given point into the step and are valid until the double calls into the
// module; a text returned as the call's value is a copy kept in the double
// until its next such call; the texts an event's handler is given are
// copies that live as long as the handler runs.
// Limits: at most 32 operations a double; an interface's operations are
// told apart by name only (no overloads), and a virtual operation with a
// default body that the list leaves out is not noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "check/call_check.h"
#include "check/double_words.h"
#include "check/event_step.h"
#include "engine/attribute_forms.h"
#include "engine/test.h"
#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "testdata/decode_data.h"

// What a double's vocabulary says beyond its calls and events, which
// described() fills in from the declarations.
struct kind_description {
    const char* key;   // the class or factory declared: "TestSocket"
    const char* what;  // what it is, as a message names it: "socket"
    vocabulary_list<const char*> names;  // its fixed names, or none
    const char* named_by;                // what names it when it has none
    const char* meaning;
    vocabulary_list<const object_vocabulary*> creates = {};
    bool factory = false;
};

namespace double_detail {

// ---------------------------------------------------------------------------
// Which operations a double lists, and where its declarations are

struct no_operations {
    template <class D, class B>
    using layers = B;
    static constexpr size_t count = 0;
};
// Found for a double whose operations no MODULETEST_OPERATIONS lists; the
// one that does is found by argument-dependent lookup, beside the double.
no_operations moduletest_operations_of(...);

template <class D>
using operations_of = decltype(moduletest_operations_of(static_cast<D*>(nullptr)));

// The listed operation `K` of the double `D`: its declaration.
template <class D, size_t K>
constexpr const auto& listed_declaration() {
    return operations_of<D>::template declaration<D>(std::integral_constant<size_t, K>{});
}
template <class D, size_t K>
using listed_type = std::decay_t<decltype(listed_declaration<D, K>())>;

template <class Declaration>
struct declaration_kind {
    static constexpr bool call = false, function = false, ignored = false;
};
template <class... Words>
struct declaration_kind<call_declaration<interface_call, Words...>> {
    static constexpr bool call = true, function = false, ignored = false;
};
template <class Function, class... Words>
struct declaration_kind<call_declaration<function_call<Function>, Words...>> {
    static constexpr bool call = false, function = true, ignored = false;
};
template <class Answer>
struct declaration_kind<ignored_declaration<Answer>> {
    static constexpr bool call = false, function = false, ignored = true;
};
// What a listed name that no declaration declares stands for, once the
// compiler has said so: an ignored one, so that nothing else is reported.
constexpr ignored_declaration<no_answer> undeclared{"", {}};

// An operation of an interface: whether the interfaces have one of that name
// (one only), and its type.
struct no_operation {
    static constexpr bool present = false;
    using type = void;
};
template <class Pointer>
struct operation_type : no_operation {};
template <class C, class F>
struct operation_type<F C::*> {
    static constexpr bool present = std::is_function<F>::value;
    using type = F;
};
// All of a double's interfaces, for looking an operation up in each.
template <class... Interfaces>
struct interfaces : Interfaces... {};
struct no_interface {};

// The layers of a double's overrides, one a listed operation, on `Base`.
template <class D, class Base, class... Makers>
struct stack {
    using type = Base;
};
template <class D, class Base, class Maker, class... Rest>
struct stack<D, Base, Maker, Rest...> {
    using type = typename Maker::template apply<D, typename stack<D, Base, Rest...>::type>;
};
template <class D, class Base, class... Rest>
struct stack<D, Base, void, Rest...> : stack<D, Base, Rest...> {};

// ---------------------------------------------------------------------------
// The vocabulary rows a double's declarations make

template <class Declaration>
constexpr vocabulary_element row_of(const Declaration& declaration) {
    vocabulary_element row{declaration.name, declaration.meaning};
    row.attributes = {declaration.attributes, Declaration::attribute_count};
    row.children = {declaration.children, Declaration::child_count};
    return row;
}

template <class D, class Listed = std::make_index_sequence<operations_of<D>::count>>
struct listed_operations;
template <class D, size_t... K>
struct listed_operations<D, std::index_sequence<K...>> {
    static constexpr size_t count = sizeof...(K);
    // Whether each is checked (a call or a function), or ignored.
    static constexpr bool call[sizeof...(K) + 1] = {
        (declaration_kind<listed_type<D, K>>::call || declaration_kind<listed_type<D, K>>::function)..., false};
    static constexpr size_t calls = (static_cast<size_t>(call[K]) + ... + 0);
    static constexpr size_t ignored = count - calls;
    // Where the listed operation `k` is among the calls (or the ignored).
    static constexpr size_t position(size_t k) {
        size_t p = 0;
        for (size_t i = 0; i < k; ++i) p += call[i] == call[k] ? 1 : 0;
        return p;
    }
    // The listed operation that is the `j`th call (or ignored one).
    static constexpr size_t listed(size_t j, bool as_call) {
        for (size_t i = 0; i < count; ++i)
            if (call[i] == as_call && j-- == 0) return i;
        return count;
    }
    // The listed index of the declaration at `address`.
    static constexpr size_t index_of(const void* address) {
        size_t k = count;
        ((static_cast<const void*>(&listed_declaration<D, K>()) == address ? (k = K) : k), ...);
        return k;
    }
};

template <class D, class Calls = std::make_index_sequence<listed_operations<D>::calls>,
          class Ignored = std::make_index_sequence<listed_operations<D>::ignored>>
struct call_rows;
template <class D, size_t... J, size_t... G>
struct call_rows<D, std::index_sequence<J...>, std::index_sequence<G...>> {
    using listed = listed_operations<D>;
    static inline const vocabulary_element rows[sizeof...(J) ? sizeof...(J) : 1] = {
        row_of(listed_declaration<D, listed::listed(J, true)>())...};
    static inline const char* const ignored[sizeof...(G) ? sizeof...(G) : 1] = {
        listed_declaration<D, listed::listed(G, false)>().name...};
    static constexpr vocabulary_list<vocabulary_element> call_list() {
        if (sizeof...(J) == 0) return {};
        return {rows, sizeof...(J)};
    }
    static constexpr vocabulary_list<const char*> ignored_list() {
        if (sizeof...(G) == 0) return {};
        return {ignored, sizeof...(G)};
    }
    static const vocabulary_element& row(size_t k) { return rows[listed::position(k)]; }
};

// Whether a declaration makes a vocabulary row (a call or an event; an
// ignored operation makes none).
template <class Declaration, class = void>
struct declaration_has_row : std::false_type {};
template <class Declaration>
struct declaration_has_row<Declaration, std::void_t<decltype(Declaration::attribute_count)>> : std::true_type {};

template <class D, class = void>
struct has_events : std::false_type {};
template <class D>
struct has_events<D, std::void_t<decltype(D::events)>> : std::true_type {};

// Whether `D` has a member of the name that `Fallback` has, of any access:
// in a class derived from both the name is ambiguous exactly then (lookup
// comes before access). A final class is taken to have none.
template <class D, class Fallback>
struct probe : D, Fallback {};
template <class D, class Fallback>
using probe_of = std::conditional_t<std::is_final<D>::value, Fallback, probe<D, Fallback>>;
struct events_fallback {
    int events;
};
template <class D, class = void>
struct names_events : std::true_type {};
template <class D>
struct names_events<D, std::void_t<decltype(&probe_of<D, events_fallback>::events)>> : std::false_type {};

template <class D>
constexpr size_t event_count() {
    if constexpr (has_events<D>::value) {
        return std::tuple_size<decltype(D::events.events)>::value;
    } else {
        static_assert(!names_events<D>::value,
                      "the double's table of events stands in a private or protected section of its class: "
                      "declarations stand in a public one");
        return 0;
    }
}

template <class D, size_t I>
void run_event(D& self, uint16_t element);

template <class D, class Events = std::make_index_sequence<event_count<D>()>>
struct event_rows;
template <class D, size_t... I>
struct event_rows<D, std::index_sequence<I...>> {
    static inline const vocabulary_element rows[sizeof...(I) ? sizeof...(I) : 1] = {
        row_of(std::get<I>(D::events.events))...};
    static constexpr void (*handlers[sizeof...(I) ? sizeof...(I) : 1])(D&, uint16_t) = {&run_event<D, I>...};
    static constexpr vocabulary_list<vocabulary_element> list() {
        if (sizeof...(I) == 0) return {};
        return {rows, sizeof...(I)};
    }
};

constexpr bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Whether no two of `count` names are the same.
constexpr bool unique(const char* const* names, size_t count) {
    for (size_t a = 0; a < count; ++a)
        for (size_t b = a + 1; b < count; ++b)
            if (same_name(names[a], names[b])) return false;
    return true;
}

// The names of a double's calls and events, each of which may stand once.
template <class D, size_t... K, size_t... I>
constexpr bool names_unique(std::index_sequence<K...>, std::index_sequence<I...>) {
    if constexpr (sizeof...(I) == 0) {
        const char* names[] = {listed_declaration<D, K>().name..., ""};
        return unique(names, sizeof...(K));
    } else {
        const char* names[] = {listed_declaration<D, K>().name..., std::get<I>(D::events.events).name..., ""};
        return unique(names, sizeof...(K) + sizeof...(I));
    }
}

// The attributes of a declared call or event, each of which may stand once.
template <class Declaration>
constexpr bool attributes_unique(const Declaration& declaration) {
    if constexpr (!declaration_has_row<Declaration>::value) {
        return true;
    } else {
        const char* names[Declaration::attribute_count + 1] = {};
        for (size_t i = 0; i < Declaration::attribute_count; ++i) names[i] = declaration.attributes[i].name;
        return unique(names, Declaration::attribute_count);
    }
}
template <class D, size_t... K, size_t... I>
constexpr bool attributes_unique(std::index_sequence<K...>, std::index_sequence<I...>) {
    if constexpr (sizeof...(I) == 0) return (attributes_unique(listed_declaration<D, K>()) && ...);
    else
        return (attributes_unique(listed_declaration<D, K>()) && ...) &&
               (attributes_unique(std::get<I>(D::events.events)) && ...);
}

// ---------------------------------------------------------------------------
// A call: what the words compare and read

// Where each word's parameters, attribute and number in the call line are.
template <class... Words>
struct word_layout {
    static constexpr size_t parameters_of[sizeof...(Words) + 1] = {word_traits<Words>::parameters..., 0};
    static constexpr size_t attributes_of[sizeof...(Words) + 1] = {word_traits<Words>::attributes..., 0};
    static constexpr size_t sum(const size_t* values, size_t before) {
        size_t total = 0;
        for (size_t i = 0; i < before; ++i) total += values[i];
        return total;
    }
    static constexpr size_t parameter_at(size_t word) { return sum(parameters_of, word); }
    static constexpr size_t attribute_at(size_t word) { return sum(attributes_of, word); }
    static constexpr size_t parameters = sum(parameters_of, sizeof...(Words));
    static constexpr size_t attributes = sum(attributes_of, sizeof...(Words));
    static constexpr size_t numbers = (static_cast<size_t>(std::is_same<Words, double_form::number>::value) + ... + 0);
    static constexpr size_t long_texts =
        (static_cast<size_t>(std::is_same<Words, double_form::long_text>::value) + ... + 0);
    static constexpr size_t datas = (word_traits<Words>::children + ... + 0);
    static constexpr bool every_difference_a_miss =
        (std::is_same<Words, double_form::every_difference_a_miss>::value || ...);
    static constexpr bool optional = (std::is_same<Words, double_form::optional_step>::value || ...);
};

// The areas a check writes into, sized by its declaration.
template <size_t Attributes, size_t Numbers, bool Bytes>
struct check_areas {
    call_argument arguments[Attributes ? Attributes : 1];
    char numbers[Numbers ? Numbers : 1][call_number_size];
    uint8_t* bytes() { return nullptr; }
};
template <size_t Attributes, size_t Numbers>
struct check_areas<Attributes, Numbers, true> {
    call_argument arguments[Attributes ? Attributes : 1];
    char numbers[Numbers ? Numbers : 1][call_number_size];
    uint8_t area[decoded_data_size];
    uint8_t* bytes() { return area; }
};

template <class Parameter>
constexpr bool is_integer_parameter =
    std::is_integral<Parameter>::value && !std::is_same<Parameter, bool>::value && sizeof(Parameter) <= 4;

// Compares the parameter(s) at `P` as `word` says, or puts a result's empty
// value into the call line.
template <size_t P, class Word, class Params>
void compare(call_check& check, const Word& word, uint32_t attribute, const Params& params, uint8_t* area) {
    constexpr size_t count = std::tuple_size<Params>::value;
    (void)word, (void)params, (void)area;
    if constexpr (word_traits<Word>::result) {
        if constexpr (word_traits<Word>::attributes > 0) check.result(attribute);
    } else if constexpr (!word_traits<Word>::argument || std::is_same<Word, double_form::any>::value) {
        static_assert(!std::is_same<Word, double_form::object_name>::value,
                      "object_name is read from a step: write returns(object_name(...)) for a call's result");
    } else if constexpr (P + word_traits<Word>::parameters > count) {
        static_assert(always_false<Word>, "a call's words take more parameters than its operation has");
    } else {
        using parameter = std::decay_t<std::tuple_element_t<P, Params>>;
        const auto& value = std::get<P>(params);
        if constexpr (std::is_same<Word, double_form::text>::value) {
            static_assert(std::is_convertible<parameter, const char*>::value, "text compares a const char* parameter");
            check.text(attribute, value);
        } else if constexpr (std::is_same<Word, double_form::long_text>::value) {
            static_assert(std::is_convertible<parameter, const char*>::value,
                          "long_text compares a const char* parameter");
            check.long_text(attribute, value);
        } else if constexpr (std::is_same<Word, double_form::flag>::value) {
            static_assert(std::is_same<parameter, bool>::value, "flag compares a bool parameter");
            check.flag(attribute, value);
        } else if constexpr (std::is_same<Word, double_form::number>::value) {
            static_assert(is_integer_parameter<parameter>, "number compares an integer parameter of at most 32 bits");
            check.number(attribute, static_cast<uint32_t>(value), word.signed_in_line);
        } else if constexpr (std::is_same<Word, double_form::data>::value) {
            using length = std::decay_t<std::tuple_element_t<P + 1, Params>>;
            static_assert(std::is_convertible<parameter, const void*>::value && is_integer_parameter<length>,
                          "data compares two parameters: a pointer to the bytes, then their number");
            check.data(value, static_cast<uint32_t>(std::get<P + 1>(params)), area);
        }
    }
}

template <class Form>
struct value_of;
template <>
struct value_of<double_form::text> {
    using type = const char*;
};
template <>
struct value_of<double_form::long_text> {
    using type = const char*;
};
template <>
struct value_of<double_form::object_name> {
    using type = const char*;
};
template <>
struct value_of<double_form::flag> {
    using type = bool;
};
template <>
struct value_of<double_form::number> {
    using type = uint32_t;
};
template <>
struct value_of<double_form::data> {
    using type = data_bytes;
};

// A result of an accepted call, as a tuple of its value (of no value for a
// word that is no result).
template <class Word>
auto result_of(const call_check& check, const Word& word, uint32_t attribute, uint8_t* area) {
    (void)check, (void)word, (void)attribute, (void)area;
    if constexpr (!word_traits<Word>::result) {
        return std::tuple<>();
    } else {
        using form = decltype(word.form);
        using value = typename value_of<form>::type;
        if constexpr (std::is_same<form, double_form::data>::value) {
            uint16_t data = check.data_child();
            if (data == xml_none) return std::tuple<value>(value{area, 0, false});
            return std::tuple<value>(value{area, decode_data(global_engine->document(), data, area), true});
        } else if constexpr (std::is_same<form, double_form::object_name>::value) {
            if (word.form.what) return std::tuple<value>(check.name_for(attribute, word.form.what));
            return std::tuple<value>(check.attribute(attribute));
        } else if constexpr (std::is_same<form, double_form::flag>::value) {
            const char* text = check.attribute(attribute);
            return std::tuple<value>(text != nullptr && std::strcmp(text, "false") != 0);
        } else if constexpr (std::is_same<form, double_form::number>::value) {
            return std::tuple<value>(unsigned_attribute(check.attribute(attribute)));
        } else {
            return std::tuple<value>(check.attribute(attribute));
        }
    }
}

// The index of the first word that is an `Option`, or the number of words.
template <template <class> class Option, class... Words>
constexpr size_t option_index() {
    constexpr bool is[sizeof...(Words) + 1] = {holds_option<Option, Words>::value..., true};
    size_t i = 0;
    while (!is[i]) ++i;
    return i;
}

// Calls `hook` on the double (when there is one) with `values`.
template <class Self, class Hook, class Values>
decltype(auto) invoke_with(Self* self, const Hook& hook, Values&& values) {
    if constexpr (std::is_void<Self>::value) {
        (void)self;
        return std::apply(hook, std::forward<Values>(values));
    } else {
        return std::apply([&](auto&&... v) -> decltype(auto) { return std::invoke(hook, *self, v...); },
                          std::forward<Values>(values));
    }
}

template <class Self, class Hook, class Values>
struct invocable;
template <class Self, class Hook, class... Values>
struct invocable<Self, Hook, std::tuple<Values...>> {
    static constexpr bool value = std::is_invocable<const Hook&, Self&, Values...>::value;
};
template <class Hook, class... Values>
struct invocable<void, Hook, std::tuple<Values...>> {
    static constexpr bool value = std::is_invocable<const Hook&, Values...>::value;
};

// A result returned as the call's value. A text is kept in the double
// (until its next call that returns one): the step's text lives only until
// the next step, and the module may keep it longer. A function has no double
// to keep it in, and hands such a text to a hook instead.
template <class R, class Self, class Value>
R returned(Self* self, Value value) {
    if constexpr (std::is_same<R, const char*>::value && std::is_same<Value, const char*>::value) {
        static_assert(!std::is_void<Self>::value,
                      "a declared function does not return a text result itself: a then hook takes it and keeps "
                      "what it returns");
        if constexpr (!std::is_void<Self>::value) {
            if (value == nullptr) return nullptr;
            self->moduletest_returned_text = value;
            return self->moduletest_returned_text.c_str();
        }
    } else {
        (void)self;
        return static_cast<R>(value);
    }
}

template <class Layout, class Words, class Params, size_t... W>
void compare_all(call_check& check, const Words& words, const Params& params, uint8_t* area,
                 std::index_sequence<W...>) {
    (void)check, (void)words, (void)params, (void)area;
    (compare<Layout::parameter_at(W)>(check, std::get<W>(words), static_cast<uint32_t>(Layout::attribute_at(W)),
                                      params, area),
     ...);
}

template <class Layout, class Words, size_t... W>
auto results_all(const call_check& check, const Words& words, uint8_t* area, std::index_sequence<W...>) {
    (void)check, (void)words, (void)area;
    return std::tuple_cat(
        result_of(check, std::get<W>(words), static_cast<uint32_t>(Layout::attribute_at(W)), area)...);
}

// What an accepted call returns without a hook that returns it: its answer,
// or its one result, or nothing.
template <class R, size_t Answer, class Self, class Declaration, class Results>
R finish(Self* self, const Declaration& declaration, const Results& results) {
    (void)self, (void)declaration, (void)results;
    if constexpr (std::is_void<R>::value) {
        return;
    } else if constexpr (Answer < std::tuple_size<decltype(declaration.words)>::value) {
        return static_cast<R>(std::get<Answer>(declaration.words).value);
    } else if constexpr (std::tuple_size<Results>::value == 1) {
        return returned<R>(self, std::get<0>(results));
    } else {
        static_assert(always_false<R>,
                      "a call that returns a value says which: answer(value), one result (returns), or a then "
                      "hook that returns it");
    }
}

// What an accepted call with a then hook returns: what the hook returns, or
// else what finish() says.
template <class R, size_t Then, size_t Answer, class Self, class Declaration, class Results, class Params>
R run_then(Self* self, const Declaration& declaration, const Results& results, const Params& params) {
    const auto& hook = std::get<Then>(declaration.words).hook;
    using hook_type = std::decay_t<decltype(hook)>;
    constexpr bool with_parameters = invocable<Self, hook_type, decltype(std::tuple_cat(results, params))>::value;
    constexpr bool fits = with_parameters || invocable<Self, hook_type, Results>::value;
    static_assert(fits, "a call's then hook takes the double, its results in the order declared, then the "
                        "operation's parameters (or the results only)");
    if constexpr (!fits) {
        __builtin_unreachable();
    } else {
        auto values = [&] {
            if constexpr (with_parameters) return std::tuple_cat(results, params);
            else return results;
        }();
        using value = decltype(invoke_with(self, hook, values));
        if constexpr (std::is_void<value>::value || std::is_void<R>::value) {
            invoke_with(self, hook, values);
            return finish<R, Answer>(self, declaration, results);
        } else {
            return static_cast<R>(invoke_with(self, hook, values));
        }
    }
}

template <class R, class Self, class Kind, class... Words, class... A>
R run_call(Self* self, const call_declaration<Kind, Words...>& declaration, const char* object,
           const object_vocabulary& vocabulary, const vocabulary_element& row, A... a) {
    using layout = word_layout<Words...>;
    std::tuple<A...> params(a...);
    constexpr size_t before = option_index<double_form::before, Words...>();
    if constexpr (before < sizeof...(Words)) {
        const auto& hook = std::get<before>(declaration.words).hook;
        using hook_type = std::decay_t<decltype(hook)>;
        constexpr bool with_name = invocable<Self, hook_type, std::tuple<const char*>>::value;
        static_assert(with_name || invocable<Self, hook_type, std::tuple<A...>>::value,
                      "a call's before hook takes the call's name, or the operation's parameters");
        if constexpr (with_name) invoke_with(self, hook, std::tuple<const char*>(declaration.name));
        else if constexpr (invocable<Self, hook_type, std::tuple<A...>>::value) invoke_with(self, hook, params);
    }
    check_areas<layout::attributes, layout::numbers, (layout::datas > 0)> areas;
    call_check check(object, vocabulary, row, areas.arguments, areas.numbers);
    compare_all<layout>(check, declaration.words, params, areas.bytes(), std::index_sequence_for<Words...>{});
    if constexpr (layout::optional) {
        if (!check.found()) return R();
    }
    check.verify(layout::every_difference_a_miss);
    auto results = results_all<layout>(check, declaration.words, areas.bytes(), std::index_sequence_for<Words...>{});
    constexpr size_t then = option_index<double_form::then, Words...>();
    constexpr size_t answer = option_index<double_form::answer, Words...>();
    if constexpr (then < sizeof...(Words)) return run_then<R, then, answer>(self, declaration, results, params);
    else return finish<R, answer>(self, declaration, results);
}

// The check of one call on `object`, with the double `self` (null for a
// function): compares, verifies, and answers, once its words are seen to
// fit its operation.
template <class R, class Self, class Kind, class... Words, class... A>
R answer_call(Self* self, const call_declaration<Kind, Words...>& declaration, const char* object,
              const object_vocabulary& vocabulary, const vocabulary_element& row, A... a) {
    using layout = word_layout<Words...>;
    constexpr bool fits = layout::parameters == sizeof...(A) && layout::long_texts <= 1 && layout::datas <= 1;
    static_assert(layout::parameters == sizeof...(A),
                  "a call's words do not take its operation's parameters one by one, in order (any for one that "
                  "is not compared; data takes a pointer and a length)");
    static_assert(layout::long_texts <= 1, "a call has at most one long_text");
    static_assert(layout::datas <= 1, "a call has at most one data, as an argument or a result");
    if constexpr (!fits) __builtin_unreachable();
    else return run_call<R>(self, declaration, object, vocabulary, row, a...);
}

template <class R, class Answer>
R answer_ignored(const ignored_declaration<Answer>& declaration) {
    (void)declaration;
    if constexpr (std::is_void<R>::value) return;
    else if constexpr (std::is_same<Answer, no_answer>::value) return R();
    else return static_cast<R>(declaration.answer);
}

// The listed operation `K` of `D`, called on `self` (const for a const operation).
template <class R, class D, size_t K, class Self, class... A>
R answer_listed(Self& self, A... a) {
    const auto& declaration = listed_declaration<D, K>();
    using kind = declaration_kind<listed_type<D, K>>;
    if constexpr (kind::ignored) {
        return answer_ignored<R>(declaration);
    } else if constexpr (kind::call) {
        return answer_call<R>(&self, declaration, self.name, D::declaration, call_rows<D>::row(K), a...);
    } else {
        // A function declared for an operation: its declaration's check says so.
        __builtin_unreachable();
    }
}

// A declared function of `D` (MODULETEST_FUNCTION), called as `D::Name(...)`:
// its step is addressed to the kind's fixed name.
template <class D, class Function, const auto* Declaration>
struct function_caller;
template <class D, class R, class... A, const auto* Declaration>
struct function_caller<D, R(A...), Declaration> {
    R operator()(A... a) const {
        constexpr size_t k = listed_operations<D>::index_of(Declaration);
        static_assert(k < listed_operations<D>::count, "a MODULETEST_FUNCTION is listed in MODULETEST_OPERATIONS");
        return answer_call<R, void>(nullptr, *Declaration, D::declaration.names.items[0], D::declaration,
                                    call_rows<D>::row(k), a...);
    }
};

// ---------------------------------------------------------------------------
// An event: what its words read, and its handler

// The value an event's word reads, kept while the handler runs.
template <class Word>
struct event_value;
template <>
struct event_value<double_form::text> {
    text_copy copy;
    const char* value = nullptr;
    void read(uint16_t element, const double_form::text& word, const char*, const char*, uint8_t*) {
        value = copy.of(element, word.attribute.name);
    }
    const char* get() const { return value; }
};
template <>
struct event_value<double_form::object_name> {
    text_copy copy;
    const char* value = nullptr;
    void read(uint16_t element, const double_form::object_name& word, const char* event, const char* object,
              uint8_t*) {
        value = copy.of(element, word.attribute.name);
        if (!value && word.what) fail_nameless(event, "on", object, word.attribute.name, word.what);
    }
    const char* get() const { return value; }
};
template <>
struct event_value<double_form::flag> {
    bool value = false;
    void read(uint16_t element, const double_form::flag& word, const char*, const char*, uint8_t*) {
        value = event_flag(element, word.attribute.name);
    }
    bool get() const { return value; }
};
template <>
struct event_value<double_form::number> {
    uint32_t value = 0;
    void read(uint16_t element, const double_form::number& word, const char*, const char*, uint8_t*) {
        value = event_number(element, word.attribute.name);
    }
    uint32_t get() const { return value; }
};
template <>
struct event_value<double_form::data> {
    data_bytes value = {nullptr, 0, false};
    void read(uint16_t element, const double_form::data&, const char*, const char*, uint8_t* area) {
        value = event_data(element, area);
    }
    const data_bytes& get() const { return value; }
};

template <bool Bytes>
struct event_area {
    uint8_t* bytes() { return nullptr; }
};
template <>
struct event_area<true> {
    uint8_t area[decoded_data_size];
    uint8_t* bytes() { return area; }
};

template <class D, class Handler, class... Words, size_t... W>
void run_declared_event(D& self, const event_declaration<Handler, Words...>& event, uint16_t element,
                        std::index_sequence<W...>) {
    event_area<(std::is_same<Words, double_form::data>::value || ...)> area;
    std::tuple<event_value<Words>...> values;
    (void)area, (void)element;
    (std::get<W>(values).read(element, std::get<W>(event.words), event.name, self.name, area.bytes()), ...);
    constexpr bool fits = std::is_invocable<const Handler&, D&, decltype(std::get<W>(values).get())...>::value;
    static_assert(fits, "an event's handler takes the double, then what its words read, in order: a const char* "
                        "for text and object_name, a bool for flag, a uint32_t for number, a data_bytes for data");
    if constexpr (fits) std::invoke(event.handler, self, std::get<W>(values).get()...);
}

template <class D, size_t I>
void run_event(D& self, uint16_t element) {
    const auto& event = std::get<I>(D::events.events);
    run_declared_event(self, event, element, std::make_index_sequence<std::tuple_size<decltype(event.words)>::value>{});
}

// Runs the event that the `exe` step `step` names, if the double has it.
template <class D>
void dispatch_event(D& self, uint16_t step) {
    if constexpr (has_events<D>::value) {
        using rows = event_rows<D>;
        uint16_t element;
        int i = matching_event(step, rows::list(), element);
        if (i >= 0) rows::handlers[i](self, element);
    } else {
        (void)self, (void)step;
    }
}

// The first layer of every double: its interfaces, test_object and the words.
template <class D, class... Interfaces>
class double_root : public Interfaces..., public test_object, public double_words {
public:
    using moduletest_kind = D;
    using moduletest_interface =
        std::conditional_t<sizeof...(Interfaces) == 0, no_interface, interfaces<Interfaces...>>;

    explicit double_root(const char* object_name) : test_object(object_name) {}

    // The copy of the text result that a call last returned (returned()).
    mutable std::string moduletest_returned_text;

    // The event of the step, from the double's table of events. A double that
    // looks at a step first overrides this and calls execute_event itself.
    void execute(uint16_t step) override { execute_event(step); }
    const object_vocabulary& vocabulary() const override { return D::declaration; }

protected:
    void execute_event(uint16_t step) { dispatch_event(static_cast<D&>(*this), step); }
};

template <class D, class... Interfaces>
using layered = typename operations_of<D>::template layers<D, double_root<D, Interfaces...>>;

}  // namespace double_detail

// The base of a double `D` of `Interfaces` (none for a driver): the
// overrides of the operations that MODULETEST_OPERATIONS lists, made from
// D's declarations; execute() runs D's table of events; vocabulary() is
// D::declaration.
template <class D, class... Interfaces>
class test_double : public double_detail::layered<D, Interfaces...> {
    using layers = double_detail::layered<D, Interfaces...>;

public:
    // Checked here rather than in the class, so that a double left abstract
    // reports this and not a cascade of errors about its base.
    explicit test_double(const char* object_name) : layers(object_name) {
        static_assert(!std::is_abstract<layers>::value,
                      "the double's MODULETEST_OPERATIONS leaves out an operation of its interface: list it and "
                      "declare it (the compiler's note names it)");
        if constexpr (std::is_abstract<layers>::value) {
            // The compiler names the operation left out only where an
            // object of the abstract class would be made.
            layers names_the_operation_left_out(object_name);
        }
    }
};

// The base of a factory `D`: a kind of no object, whose calls are functions
// (MODULETEST_FUNCTION) that take their steps under its fixed name.
template <class D>
struct factory_double : double_words {
    using moduletest_kind = D;
    using moduletest_interface = double_detail::no_interface;
};

// D's vocabulary: `kind` with D's events, calls and ignored operations.
template <class D>
constexpr object_vocabulary described(const kind_description& kind) {
    using listed = double_detail::listed_operations<D>;
    static_assert(double_detail::names_unique<D>(std::make_index_sequence<listed::count>{},
                                                 std::make_index_sequence<double_detail::event_count<D>()>{}),
                  "two of the double's calls and events have the same name");
    static_assert(double_detail::attributes_unique<D>(std::make_index_sequence<listed::count>{},
                                                      std::make_index_sequence<double_detail::event_count<D>()>{}),
                  "a call or an event of the double names one attribute twice");
    using calls = double_detail::call_rows<D>;
    return {kind.key,       kind.what,         kind.names,   kind.named_by,
            kind.meaning,   double_detail::event_rows<D>::list(), calls::call_list(), kind.creates,
            kind.factory,   calls::ignored_list()};
}

// ---------------------------------------------------------------------------
// The declarations

// The operations the double `kind` implements, in the order its vocabulary
// lists its calls, each declared in its class (see above). It declares the
// class (`class kind;`): define it as a class, not a struct.
#define MODULETEST_OPERATIONS(kind, ...)                                                                       \
    class kind;                                                                                                \
    struct moduletest_operations_##kind {                                                                      \
        static constexpr size_t count = MODULETEST_COUNT(__VA_ARGS__);                                         \
        MODULETEST_EACH(MODULETEST_OPERATION_, kind, __VA_ARGS__)                                              \
        template <class D, class B>                                                                            \
        using layers =                                                                                         \
            typename ::double_detail::stack<D, B, void MODULETEST_EACH(MODULETEST_MAKER_, kind, __VA_ARGS__)>::type; \
    };                                                                                                         \
    moduletest_operations_##kind moduletest_operations_of(kind*)

// A call that the double checks: its name (the operation's), its meaning,
// and the words that take its parameters and give its results.
#define MODULETEST_CALL(operation, ...)                       \
    static constexpr auto moduletest_operation_##operation = \
        ::double_detail::declare_call<::double_detail::interface_call>(#operation, __VA_ARGS__)

// An operation that the double implements without a check, answering a
// value-initialised result (MODULETEST_IGNORED) or `value`.
#define MODULETEST_IGNORED(operation)                                                                       \
    static constexpr ::double_detail::ignored_declaration<::double_detail::no_answer>                        \
        moduletest_operation_##operation = {#operation, {}}
#define MODULETEST_IGNORED_ANSWER(operation, value)                                                         \
    static constexpr ::double_detail::ignored_declaration<decltype(value)> moduletest_operation_##operation = \
        {#operation, value}

// A function that is no operation of the interface, of the type `type`
// (`uint32_t()`, `IFcgi*(IIoMux*, UFcgi*)`): a call checked as any other,
// which the double's code calls as `Kind::function(arguments)`.
#define MODULETEST_FUNCTION(function, type, ...)                                                              \
    static constexpr auto moduletest_operation_##function =                                                   \
        ::double_detail::declare_call<::double_detail::function_call<type>>(#function, __VA_ARGS__);          \
    static constexpr ::double_detail::function_caller<moduletest_kind, type, &moduletest_operation_##function> \
        function {}

// What MODULETEST_OPERATIONS makes of each operation: whether the double's
// interface has it and with which type, the double's declaration of it, and
// the layer with its override.
#define MODULETEST_OPERATION_(kind, index, operation)                                                           \
    template <class D, class = void>                                                                             \
    struct operation##_declared : std::false_type {};                                                            \
    template <class D>                                                                                           \
    struct operation##_declared<D, std::void_t<decltype(&D::moduletest_operation_##operation)>>                  \
        : std::true_type {};                                                                                     \
    template <class I, class = void>                                                                             \
    struct operation##_in : ::double_detail::no_operation {};                                                    \
    template <class I>                                                                                           \
    struct operation##_in<I, std::void_t<decltype(&I::operation)>>                                              \
        : ::double_detail::operation_type<decltype(&I::operation)> {};                                           \
    struct operation##_fallback {                                                                                \
        int moduletest_operation_##operation;                                                                    \
    };                                                                                                           \
    template <class D, class = void>                                                                             \
    struct operation##_hidden : std::true_type {};                                                               \
    template <class D>                                                                                           \
    struct operation##_hidden<D, std::void_t<decltype(&::double_detail::probe_of<                                \
                                     D, operation##_fallback>::moduletest_operation_##operation)>>             \
        : std::false_type {};                                                                                    \
    template <class D>                                                                                           \
    static constexpr const auto& declaration(std::integral_constant<size_t, (index)>) {                         \
        if constexpr (!operation##_declared<D>::value) {                                                         \
            static_assert(!operation##_hidden<D>::value,                                                         \
                          #kind ": the declaration of " #operation " stands in a private or protected section "  \
                                "of its class: declarations stand in a public one");                             \
            static_assert(operation##_hidden<D>::value,                                                          \
                          #kind ": " #operation " is listed, but declared neither as a call (MODULETEST_CALL), " \
                                "nor as ignored (MODULETEST_IGNORED), nor as a function (MODULETEST_FUNCTION)"); \
            return ::double_detail::undeclared;                                                                  \
        } else {                                                                                                 \
            using declared =                                                                                     \
                ::double_detail::declaration_kind<std::decay_t<decltype(D::moduletest_operation_##operation)>>; \
            constexpr bool of_interface = operation##_in<typename D::moduletest_interface>::present;            \
            static_assert(of_interface || declared::function,                                                    \
                          #kind ": " #operation " is no operation of its interface (or one of several of that "  \
                                "name): declare a function with MODULETEST_FUNCTION, or leave it out");          \
            static_assert(!of_interface || !declared::function,                                                  \
                          #kind ": " #operation " is an operation of its interface: declare it with "            \
                                "MODULETEST_CALL or MODULETEST_IGNORED");                                        \
            return D::moduletest_operation_##operation;                                                          \
        }                                                                                                        \
    }                                                                                                            \
    template <class D, class B, class F>                                                                         \
    struct operation##_override : B {                                                                            \
        using B::B;                                                                                              \
    };                                                                                                           \
    template <class D, class B, class R, class... A>                                                             \
    struct operation##_override<D, B, R(A...)> : B {                                                             \
        using B::B;                                                                                              \
        R operation(A... a) final {                                                                              \
            return ::double_detail::answer_listed<R, D, (index)>(static_cast<D&>(*this), a...);                  \
        }                                                                                                        \
    };                                                                                                           \
    template <class D, class B, class R, class... A>                                                             \
    struct operation##_override<D, B, R(A...) const> : B {                                                       \
        using B::B;                                                                                              \
        R operation(A... a) const final {                                                                        \
            return ::double_detail::answer_listed<R, D, (index)>(static_cast<const D&>(*this), a...);            \
        }                                                                                                        \
    };                                                                                                           \
    template <class D, class B, class R, class... A>                                                             \
    struct operation##_override<D, B, R(A...) noexcept> : B {                                                    \
        using B::B;                                                                                              \
        R operation(A... a) noexcept final {                                                                     \
            return ::double_detail::answer_listed<R, D, (index)>(static_cast<D&>(*this), a...);                  \
        }                                                                                                        \
    };                                                                                                           \
    template <class D, class B, class R, class... A>                                                             \
    struct operation##_override<D, B, R(A...) const noexcept> : B {                                              \
        using B::B;                                                                                              \
        R operation(A... a) const noexcept final {                                                               \
            return ::double_detail::answer_listed<R, D, (index)>(static_cast<const D&>(*this), a...);            \
        }                                                                                                        \
    };                                                                                                           \
    struct operation##_maker {                                                                                   \
        template <class D, class B>                                                                              \
        using apply = operation##_override<D, B, typename operation##_in<typename B::moduletest_interface>::type>; \
    };

#define MODULETEST_MAKER_(kind, index, operation) , operation##_maker

#define MODULETEST_CAT_(a, b) a##b
#define MODULETEST_CAT(a, b) MODULETEST_CAT_(a, b)
#define MODULETEST_EACH(m, kind, ...) \
    MODULETEST_CAT(MODULETEST_EACH_, MODULETEST_COUNT(__VA_ARGS__))(m, kind, 0, __VA_ARGS__)
#define MODULETEST_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, \
                          _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, count, ...)         \
    count
#define MODULETEST_COUNT(...)                                                                                  \
    MODULETEST_COUNT_(__VA_ARGS__, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, \
                      12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define MODULETEST_EACH_1(m, k, i, x) m(k, i, x)
#define MODULETEST_EACH_2(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_1(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_3(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_2(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_4(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_3(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_5(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_4(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_6(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_5(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_7(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_6(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_8(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_7(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_9(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_8(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_10(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_9(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_11(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_10(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_12(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_11(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_13(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_12(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_14(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_13(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_15(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_14(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_16(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_15(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_17(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_16(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_18(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_17(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_19(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_18(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_20(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_19(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_21(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_20(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_22(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_21(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_23(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_22(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_24(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_23(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_25(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_24(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_26(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_25(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_27(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_26(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_28(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_27(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_29(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_28(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_30(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_29(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_31(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_30(m, k, i + 1, __VA_ARGS__)
#define MODULETEST_EACH_32(m, k, i, x, ...) m(k, i, x) MODULETEST_EACH_31(m, k, i + 1, __VA_ARGS__)
