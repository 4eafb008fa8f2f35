// double_words: the words a double's declarations are written in
// (check/test_double.h). Each word is a small constant that says how one
// parameter of a call is compared, how one result or one attribute of an
// event is read, or how a call answers; the declaration's template reads the
// words at compile time, so a word in the wrong place is a compile-time
// error, not a run-time one.
//
// The words are static members of `double_words`, the base of every test
// double (test_double) and factory (factory_double): inside a double's class
// they are written without a qualifier, `text("host", "...")`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/vocabulary.h"
#include "testdata/data_language.h"

namespace double_form {

// A parameter compared with a text attribute: equal when both are absent or
// equal byte for byte (a `const char*` parameter). As a result or an event's
// attribute: the attribute's text, null when absent.
struct text {
    vocabulary_attribute attribute;
};
// A text the module built (a response line): compared as a text; on a
// difference both are dumped as bytes, and the log's call line shows it
// escaped. At most one a call.
struct long_text {
    vocabulary_attribute attribute;
};
// A `bool` parameter compared with a boolean attribute (false when absent or
// "false", true otherwise); as a result or an event's attribute, its value.
struct flag {
    vocabulary_attribute attribute;
};
// An integer parameter of at most 32 bits compared with an integer attribute
// (decimal, hexadecimal after 0x, octal after a leading 0; 0 when absent);
// as a result or an event's attribute, its value as a uint32_t.
struct number {
    vocabulary_attribute attribute;
    bool signed_in_line = false;
    // The call line shows the value as the signed decimal of its 32 bits.
    constexpr number shown_signed() const { return {attribute, true}; }
};
// The name of an object that a result or an event creates (a `const char*`,
// null when absent); with needed_for, a step without it ends the run with
// "... without <attribute>: the <what> needs a name".
struct object_name {
    vocabulary_attribute attribute;
    const char* what = nullptr;
    constexpr object_name needed_for(const char* object_kind) const { return {attribute, object_kind}; }
};
// Byte strings as the `data` child states them. As an argument it takes two
// parameters, a pointer and a length, compared in length and content; as a
// result or an event's child, the bytes (data_bytes, check/event_step.h).
struct data {};
// A parameter that is not compared (a user's callback, a buffer to fill).
struct any {};

// A result of a call: the attribute the step gives it in, read in `form`.
template <class Form>
struct result {
    Form form;
};
// What the call returns, the same on every call.
template <class T>
struct answer {
    T value;
};
// What runs once a call is accepted: a member function of the double (or a
// function of the double and the values), given the results in the order
// declared and then the call's parameters (or the results only); what it
// returns is what the call returns.
template <class Hook>
struct then {
    Hook hook;
};
// What runs before the call is checked: given the call's name, or the
// call's parameters.
template <class Hook>
struct before {
    Hook hook;
};
// Every difference counts as a miss: the call never fails with "check failed".
struct every_difference_a_miss {};
// A call that needs no step: without one it returns a value-initialised
// result and nothing is reported (the step is still consumed).
struct optional_step {};

}  // namespace double_form


namespace double_detail {

template <class...>
constexpr bool always_false = false;

// What each word is: an argument (and how many of the call's parameters it
// takes), a result, an option; and what it adds to the vocabulary row (an
// attribute, the `data` child).
template <class Word>
struct word_traits {
    static constexpr bool argument = false, result = false, event_reading = false;
    static constexpr size_t parameters = 0, attributes = 0, children = 0;
};
template <class Word>
struct attribute_word {
    static constexpr bool argument = true, result = false, event_reading = true;
    static constexpr size_t parameters = 1, attributes = 1, children = 0;
};
template <> struct word_traits<double_form::text> : attribute_word<double_form::text> {};
template <> struct word_traits<double_form::long_text> : attribute_word<double_form::long_text> {
    static constexpr bool event_reading = false;
};
template <> struct word_traits<double_form::flag> : attribute_word<double_form::flag> {};
template <> struct word_traits<double_form::number> : attribute_word<double_form::number> {};
template <> struct word_traits<double_form::object_name> : attribute_word<double_form::object_name> {
    static constexpr bool argument = false;
};
template <>
struct word_traits<double_form::data> {
    static constexpr bool argument = true, result = false, event_reading = true;
    static constexpr size_t parameters = 2, attributes = 0, children = 1;
};
template <>
struct word_traits<double_form::any> {
    static constexpr bool argument = true, result = false, event_reading = false;
    static constexpr size_t parameters = 1, attributes = 0, children = 0;
};
template <class Form>
struct word_traits<double_form::result<Form>> {
    static_assert(word_traits<Form>::event_reading || std::is_same<Form, double_form::long_text>::value,
                  "returns(...) takes text, flag, number, object_name or data");
    static constexpr bool argument = false, result = true, event_reading = false;
    static constexpr size_t parameters = 0, attributes = word_traits<Form>::attributes,
                            children = word_traits<Form>::children;
};

// Whether the words hold one of type `Option`.
template <template <class> class Option, class... Words>
struct holds_option;
template <template <class> class Option>
struct holds_option<Option> : std::false_type {};
template <template <class> class Option, class Word, class... Rest>
struct holds_option<Option, Word, Rest...> : holds_option<Option, Rest...> {};
template <template <class> class Option, class T, class... Rest>
struct holds_option<Option, Option<T>, Rest...> : std::true_type {};

// The attributes and children a declaration adds to its vocabulary row, in
// the order of its words.
template <class... Words>
struct row_parts {
    static constexpr size_t attribute_count = (word_traits<Words>::attributes + ... + 0);
    static constexpr size_t child_count = (word_traits<Words>::children + ... + 0);
    vocabulary_attribute attributes[attribute_count ? attribute_count : 1] = {};
    const vocabulary_element* children[child_count ? child_count : 1] = {};

    template <class Word>
    constexpr void add(const Word& word, size_t& a, size_t& c) {
        if constexpr (word_traits<Word>::children > 0) children[c++] = &data_element;
        else if constexpr (word_traits<Word>::attributes > 0) attributes[a++] = attribute_of(word);
    }
    template <class Form>
    static constexpr vocabulary_attribute attribute_of(const double_form::result<Form>& r) {
        return r.form.attribute;
    }
    template <class Word>
    static constexpr vocabulary_attribute attribute_of(const Word& word) {
        return word.attribute;
    }
    constexpr row_parts(const Words&... words) {
        size_t a = 0, c = 0;
        (add(words, a, c), ...);
        (void)a, (void)c;
    }
};

// The two ways a listed operation is declared: a call the double checks,
// or an operation it implements without a check. A call of a function (a
// factory, a free function) knows the function's type, `Function`.
struct interface_call {};
template <class Function>
struct function_call {};

template <class Kind, class... Words>
struct call_declaration : row_parts<Words...> {
    using kind = Kind;
    const char* name;
    const char* meaning;
    std::tuple<Words...> words;
    constexpr call_declaration(const char* call_name, const char* call_meaning, const Words&... all)
        : row_parts<Words...>(all...), name(call_name), meaning(call_meaning), words(all...) {}
};

template <class Kind, class... Words>
constexpr call_declaration<Kind, Words...> declare_call(const char* name, const char* meaning, Words... words) {
    return call_declaration<Kind, Words...>(name, meaning, words...);
}

struct no_answer {};
template <class Answer>
struct ignored_declaration {
    const char* name;
    Answer answer;
};

template <class Handler, class... Words>
struct event_declaration : row_parts<Words...> {
    static_assert((word_traits<Words>::event_reading && ...),
                  "an event reads text, flag, number, object_name and data, then names its handler last");
    const char* name;
    const char* meaning;
    std::tuple<Words...> words;
    Handler handler;
    constexpr event_declaration(const char* event_name, const char* event_meaning, Handler event_handler,
                                const Words&... all)
        : row_parts<Words...>(all...), name(event_name), meaning(event_meaning), words(all...),
          handler(event_handler) {}
};

template <class... Events>
struct event_list {
    std::tuple<Events...> events;
};

template <class Tuple, size_t... I>
constexpr auto event_from(const char* name, const char* meaning, const Tuple& items, std::index_sequence<I...>) {
    using handler = std::tuple_element_t<sizeof...(I), Tuple>;
    return event_declaration<handler, std::tuple_element_t<I, Tuple>...>(name, meaning, std::get<sizeof...(I)>(items),
                                                                          std::get<I>(items)...);
}

}  // namespace double_detail

struct double_words {
    static constexpr double_form::text text(const char* attribute, const char* meaning, const char* values = nullptr) {
        return {{attribute, value_form::text, meaning, values}};
    }
    static constexpr double_form::long_text long_text(const char* attribute, const char* meaning) {
        return {{attribute, value_form::text, meaning}};
    }
    static constexpr double_form::flag flag(const char* attribute, const char* meaning) {
        return {{attribute, value_form::boolean, meaning}};
    }
    static constexpr double_form::number number(const char* attribute, const char* meaning) {
        return {{attribute, value_form::integer, meaning}};
    }
    static constexpr double_form::object_name object_name(const char* attribute, const char* meaning) {
        return {{attribute, value_form::name, meaning, nullptr, true}};
    }
    static constexpr double_form::data data() { return {}; }
    static constexpr double_form::any any{};

    template <class Form>
    static constexpr double_form::result<Form> returns(Form form) {
        return {form};
    }
    template <class T>
    static constexpr double_form::answer<T> answer(T value) {
        return {value};
    }
    template <class Hook>
    static constexpr double_form::then<Hook> then(Hook hook) {
        return {hook};
    }
    template <class Hook>
    static constexpr double_form::before<Hook> before(Hook hook) {
        return {hook};
    }
    static constexpr double_form::every_difference_a_miss every_difference_a_miss{};
    static constexpr double_form::optional_step optional_step{};
    // An event of the double's table: its name and meaning, the words that
    // read its attributes and `data` child, and last its handler, a member
    // function of the double (or a function of the double) that is given
    // what they read, in order.
    template <class... Items>
    static constexpr auto event(const char* event_name, const char* meaning, Items... items) {
        static_assert(sizeof...(Items) > 0, "an event names its handler last");
        return double_detail::event_from(event_name, meaning, std::tuple<Items...>(items...),
                                         std::make_index_sequence<sizeof...(Items) - 1>{});
    }
    // The double's events, `static constexpr auto events = event_table(...)`,
    // in the order the vocabulary lists them.
    template <class... Events>
    static constexpr double_detail::event_list<Events...> event_table(Events... events) {
        return {std::tuple<Events...>(events...)};
    }
};
