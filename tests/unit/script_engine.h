// script_engine: a stand-in for the engine in unit tests of doubles. It holds
// the steps of one script, consumed one at a time by next_step() (the
// engine's run) and next_check() (the doubles). A failure writes the last
// debug record, the cause and the actual call the check handed over to
// standard error and ends the process, so death tests can look at all three.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/actual_call.h"
#include "engine/test.h"
#include "xml/xml_io.h"

class script_engine : public test {
public:
    explicit script_engine(const std::string& script) : area_(script.size() + 1, 0), doc_(area_.data(), area_.size()) {
        std::memcpy(area_.data(), script.data(), script.size());
        doc_.read();
        steps_ = doc_.find_element(doc_.find_element(xml_none, "test"), "steps");
        previous_ = global_engine;
        global_engine = this;
    }
    ~script_engine() { global_engine = previous_; }

    // The next step, whatever it is; xml_none after the last.
    uint16_t next_step() {
        step_ = step_ == xml_none && !started_ ? doc_.first_child(xml_element, steps_)
                                                : doc_.next_child(xml_element, steps_, step_);
        started_ = true;
        return step_;
    }

    void run() override {}
    void add_script(const char*) override {}
    void finish() override {}
    uint16_t next_check(const char* name) override {
        uint16_t step = next_step();
        if (step == xml_none || std::strcmp(doc_.text_of(step), "chk") != 0) return xml_none;
        const char* obj = doc_.attribute(step, "obj");
        return obj && std::strcmp(obj, name) == 0 ? step : xml_none;
    }
    void stop() override {}
    xml_io& document() override { return doc_; }
    [[noreturn]] void fail(const char* cause) override {
        std::fprintf(stderr, "last record %zu: %s\nfail: %s\n", last_.size(), last_.c_str(), cause);
        if (kept_.known()) {
            char area[4096];
            xml_out out(area, sizeof area);
            kept_.write_escaped(out);
            std::fprintf(stderr, "actual: %.*s\n", static_cast<int>(out.length()), out.data());
            if (kept_.bytes_compared()) {
                std::string expected = kept_.expected_known() ? hex(kept_.expected()) : "none";
                std::fprintf(stderr, "expected bytes: %s\nactual bytes: %s\n", expected.c_str(),
                             hex(kept_.actual()).c_str());
            }
        }
        std::fflush(stderr);
        std::_Exit(1);
    }
    uint16_t add_object(const char*) override { return 0; }
    void debug_text(const char* text, uint32_t length) override {
        last_.assign(text, length);
        ++records_;
    }
    void keep_actual_call(const actual_call& call) override { kept_.record(call); }
    void end_stopped_by_module() override { finish(); }

    int records() const { return records_; }

private:
    static std::string hex(const std::vector<uint8_t>& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (uint8_t b : bytes) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

    std::vector<char> area_;
    xml_io doc_;
    uint16_t steps_;
    uint16_t step_ = xml_none;
    bool started_ = false;
    test* previous_;
    std::string last_;
    int records_ = 0;
    recorded_call kept_;
};
