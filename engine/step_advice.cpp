// What the steps around a failing step say about the mistake (see
// step_advice.h). The steps after the failing one are looked at as far as a
// slip moves a step (look_ahead), and none inside the scripts that inc steps
// include; the step before is the one the run reached before it.
#include "engine/step_advice.h"

#include <cstring>
#include <vector>

#include "engine/actual_call.h"
#include "engine/message_text.h"
#include "engine/step_names.h"
#include "engine/test_object.h"
#include "engine/warnings.h"
#include "xml/xml_io.h"

namespace {

constexpr unsigned look_ahead = 64;

bool is_tag(const xml_io& doc, uint16_t step, const char* tag) {
    const char* name = doc.text_of(step);
    return name && std::strcmp(name, tag) == 0;
}

std::string line_text(const step_view& view, uint16_t element) { return std::to_string(view.line_of(element)); }

// The step after `step`, when it has been read whole.
uint16_t step_after(const xml_io& doc, uint16_t step) {
    const uint16_t next = doc.next_child(xml_element, doc.parent_of(step), step);
    return next != xml_none && doc.is_closed(next) ? next : xml_none;
}

// The step as the log writes it (cut after 4 KiB, which no two slips share).
std::string written(const xml_io& doc, uint16_t step) {
    char area[4096];
    xml_out out(area, sizeof area - 4);
    doc.write_node(step, out);
    return std::string(out.data(), out.length()) + (out.cut() ? "..." : "");
}

// Whether the step of `here` is the step of `before` again, byte for byte.
bool repeats(const step_view& here, const step_view* before) {
    return before && before->doc && before->step != xml_none &&
           written(*before->doc, before->step) == written(*here.doc, here.step);
}

// Whether the chk step `step` states a call `operation` on `object`.
bool states_call(const xml_io& doc, uint16_t step, const std::string& object, const std::string& operation) {
    if (!is_tag(doc, step, "chk")) return false;
    const char* obj = step_object_name(doc, step);
    const uint16_t call = doc.first_child(xml_element, step);
    return obj && object == obj && call != xml_none && operation == doc.text_of(call);
}

// The first step after the one of `here` that states the call, and how many
// steps on it is.
uint16_t step_stating(const step_view& here, const recorded_call& call, unsigned& distance) {
    distance = 0;
    const xml_io& doc = *here.doc;
    for (uint16_t s = step_after(doc, here.step); s != xml_none && distance < look_ahead; s = step_after(doc, s)) {
        ++distance;
        if (states_call(doc, s, call.object(), call.operation())) return s;
    }
    return xml_none;
}

void names_of_objects(const btree* node, std::vector<const char*>& names) {
    if (!node) return;
    names_of_objects(node->left, names);
    names.push_back(static_cast<const test_object*>(node)->name);
    names_of_objects(node->right, names);
}

}  // namespace

// The table is large, so it lies on the heap. xml_io has no virtual
// destructor, being deleted through a base nowhere: a final class says that
// this one is deleted as what it is.
struct read_back_document final : xml_io {};

uint32_t step_view::line_of(uint16_t element) const {
    return static_cast<uint32_t>(static_cast<int64_t>(doc->line_of(element)) + line_shift);
}

read_back_steps::read_back_steps() = default;
read_back_steps::~read_back_steps() = default;

bool read_back_steps::read(const std::string& bytes, uint32_t line) {
    // Under a root of its own, on the step's line: "<s>" before its '<'.
    static const char root[] = "<s>";
    area_.assign(root, root + 3);
    // Up to a zero byte, which ends the text for the reader.
    area_.insert(area_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::strlen(bytes.c_str())));
    area_.push_back(0);
    doc_.reset(new read_back_document());
    doc_->reset(area_.data(), area_.size());
    // A table that fills ends the read as the text's end would, with no assertion.
    doc_->set_portioned(true);
    if (doc_->read() == xml_syntax_error && doc_->count() == 0) return false;
    const uint16_t first = doc_->first_child(xml_element, 0);
    if (first == xml_none || !doc_->is_closed(first)) return false;
    view_.doc = doc_.get();
    view_.step = first;
    view_.line_shift = static_cast<int64_t>(line) - static_cast<int64_t>(doc_->line_of(first));
    return true;
}

std::string advice_for_unexpected_check(const step_view& here, const step_view* before) {
    const xml_io& doc = *here.doc;
    const std::string line = line_text(here, here.step);
    if (repeats(here, before) && is_tag(*before->doc, before->step, "chk"))
        return "  the step is the one before it (line " + line_text(*before, before->step) +
               ") again, and that one took the call: it is one too many, remove it\n";
    std::string advice;
    const char* obj = step_object_name(doc, here.step);
    if (obj && !find_object(obj)) {
        std::vector<const char*> names;
        names_of_objects(object_registry, names);
        if (const char* meant = meant_name(obj, names.data(), names.size()))
            advice += "  no object is named \"" + shown_name(obj) + "\": did you mean obj=\"" + meant + "\"?\n";
    }
    const uint16_t next = step_after(doc, here.step);
    if (next != xml_none && is_tag(doc, next, "exe"))
        advice += "  an exe step follows it (line " + line_text(here, next) +
                  "): if the module makes the call during that one, the step comes too early: move it after line " +
                  line_text(here, next) + "; otherwise the exe step that leads to the call is missing before line " +
                  line + "\n";
    else
        advice += "  the module made no such call during the steps before it: the exe step that leads to the call "
                  "is missing before line " + line + ", or the step is one too many\n";
    return advice;
}

std::string advice_for_missed_call(const step_view& here, const step_view* before, const recorded_call& call) {
    const xml_io& doc = *here.doc;
    const std::string line = line_text(here, here.step);
    unsigned distance = 0;
    const uint16_t stating = step_stating(here, call, distance);
    if (!is_tag(doc, here.step, "chk")) {
        if (stating != xml_none)
            return "  the step at line " + line_text(here, stating) + " states this call, after the <" +
                   shown_name(doc.text_of(here.step)) + "> step at line " + line +
                   ": it comes too late, move it before line " + line + "\n";
        return "  the module made this call where the script has no chk step for it: state the call as a chk step "
               "before line " + line + "\n";
    }
    const char* obj = step_object_name(doc, here.step);
    const uint16_t op = doc.first_child(xml_element, here.step);
    const char* called[] = {call.object().c_str()};
    if (obj && call.object() != obj && op != xml_none && call.operation() == doc.text_of(op) &&
        meant_name(obj, called, 1))
        return "  the step names obj=\"" + shown_name(obj) + "\", and the call was on " + call.object() +
               ": did you mean obj=\"" + call.object() + "\"?\n";
    const bool repeated = repeats(here, before);
    const std::string again =
        repeated ? "  the step is the one before it (line " + line_text(*before, before->step) + ") again: " : "";
    if (stating != xml_none && distance == 1) {
        if (repeated)
            return again + "it is one too many, and the next step (line " + line_text(here, stating) +
                   ") states this call\n";
        return "  the next step (line " + line_text(here, stating) + ") states this call: the step at line " + line +
               " comes too early (move it after line " + line_text(here, stating) + ") or is one too many\n";
    }
    if (stating != xml_none)
        return "  the step at line " + line_text(here, stating) + " states this call: the " + std::to_string(distance) +
               " steps from line " + line + " on come too early, or some of them are too many\n";
    if (repeated)
        return again + "it is one too many, and no step after it states this call: a chk step for it is missing "
                       "before line " + line + "\n";
    if (obj && call.object() == obj && op != xml_none)
        return "  the step states <" + shown_name(doc.text_of(op)) + "> on " + call.object() + ", where the module called <" +
               call.operation() + ">: if the step is meant for this call, name it <" + call.operation() +
               ">; if not, a chk step for the call is missing before line " + line + "\n";
    return "  no step after it states this call: a chk step for it is missing before line " + line + "\n";
}

std::string steps_before_steps(const xml_io& doc, uint16_t steps) {
    const uint16_t root = doc.parent_of(steps);
    if (root >= doc.count()) return "";
    std::string advice;
    unsigned shown = 0, more = 0;
    for (uint16_t c = doc.first_child(xml_element, root); c != xml_none && c != steps;
         c = doc.next_child(xml_element, root, c)) {
        if (!is_tag(doc, c, "exe") && !is_tag(doc, c, "chk") && !is_tag(doc, c, "inc")) continue;
        if (shown == 2) {
            ++more;
            continue;
        }
        ++shown;
        std::string text = doc.is_closed(c) ? written(doc, c) : "<" + shown_name(doc.text_of(c)) + ">";
        if (text.size() > 80) text = text.substr(0, 77) + "...";
        advice += "  the step " + text + " at line " + std::to_string(doc.line_of(c)) + " lies before <steps> (line " +
                  std::to_string(doc.line_of(steps)) + "), so it never ran: move it into <steps>\n";
    }
    if (more > 0)
        advice += "  (and " + std::to_string(more) + " more step" + (more == 1 ? "" : "s") + " before <steps>)\n";
    return advice;
}
