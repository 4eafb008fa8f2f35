// kept_text: a text of any length kept in a fixed area, for the names and
// values that the report reads from a log.
//
// A log's names and values have no limit, the report's memory has one: what
// does not fit is cut, and a cut text ends in "..." so that the page shows it
// was cut. The text also remembers whether it was given at all, since an
// absent attribute and an empty one are told apart (an object listed without
// a name, for one).
#pragma once

#include <cstddef>
#include <cstring>

// What the scanner's pieces of an attribute value are appended to.
class text_appender {
public:
    virtual void append(const char* bytes, size_t n) = 0;

protected:
    ~text_appender() = default;
};

template <size_t size>
class kept_text final : public text_appender {
    static_assert(size >= 4, "room for a cut text's \"...\" and its zero byte");

public:
    // Absent and empty.
    void clear() {
        length_ = 0;
        text_[0] = 0;
        present_ = false;
    }
    // Given, and empty until append adds to it.
    void start() {
        clear();
        present_ = true;
    }
    // Adds bytes of the text as they arrive; once it is cut, further bytes are
    // dropped and the "..." stays.
    void append(const char* bytes, size_t n) override {
        size_t room = size - 1 - length_;
        size_t k = n < room ? n : room;
        if (k <= 16) {
            // Names and short values: a loop costs less than a call.
            for (size_t i = 0; i < k; ++i) text_[length_ + i] = bytes[i];
        } else {
            std::memcpy(text_ + length_, bytes, k);
        }
        length_ += k;
        text_[length_] = 0;
        if (k < n && length_ >= 3) std::memcpy(text_ + length_ - 3, "...", 3);
    }
    // The whole text at once.
    void assign(const char* text) {
        start();
        append(text, std::strlen(text));
    }

    const char* c_str() const { return text_; }
    size_t length() const { return length_; }
    bool present() const { return present_; }
    bool empty() const { return length_ == 0; }
    // A text of any length.
    bool equals(const char* text) const { return std::strcmp(text_, text) == 0; }
    // A literal: its length is known, so most texts differ at the first compare.
    template <size_t n>
    bool is(const char (&literal)[n]) const {
        return length_ == n - 1 && std::memcmp(text_, literal, n - 1) == 0;
    }
    bool is(const kept_text& other) const {
        return length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
    }

private:
    char text_[size] = {};
    size_t length_ = 0;
    bool present_ = false;
};
