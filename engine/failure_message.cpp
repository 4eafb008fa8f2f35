// The warnings of a run and the message of its failure (see failure_message.h).
#include "engine/failure_message.h"

#include <cstring>

#include "engine/actual_call.h"
#include "engine/byte_difference.h"
#include "engine/message_text.h"
#include "engine/step_advice.h"
#include "engine/test.h"
#include "engine/test_object.h"
#include "xml/xml_io.h"

// ---------------------------------------------------------------------------
// Warnings

void failure_message::warn(const warning_kind& kind, const script_place& place, uint64_t step_key, const char* text,
                           const char* advice, bool about_step) {
    if (strict_run() && pending_failure_) return;  // the first one is the failure
    const std::string script = place.script ? place.script : "";
    bool seen = false;
    // printed_ keeps one entry for each kind, holding the script and step of its latest warning.
    // Only a repeat of that latest pair is dropped: steps A, A, B, A of one kind give three
    // warnings. A key of xml_no_offset names no step, so such a warning is not taken for a repeat.
    for (printed_warning& p : printed_) {
        if (p.kind != &kind) continue;
        if (step_key != xml_no_offset && p.step_key == step_key && p.script == script) return;
        p.script = script;
        p.step_key = step_key;
        seen = true;
    }
    if (!seen) printed_.push_back(printed_warning{&kind, script, step_key});

    std::string detail = std::string("  ") + text + "\n";
    if (advice && *advice) detail += std::string("  ") + advice + "\n";
    // In a strict run the warning is the failure: its place and text go into description_, which
    // composed() later prefers to the place of the current step.
    if (strict_run()) {
        description_.placed = true;
        description_.place = place;
        description_.detail = detail;
        description_.shows_step = about_step;
        // While reading_ is set the failure is only noted. description_ is filled already, and the
        // test at the top keeps later warnings from overwriting it.
        if (reading_) {
            pending_failure_ = &kind;
            return;
        }
        // Must not come back: the code below would print the same text as a warning too.
        engine_.fail(kind.name);
    }
    const std::string where = place_text(place);
    std::string message = where + ": warning: " + text + "\n";
    // The links of trail_ belong to the script being read now, so they are shown only for a place
    // in that script.
    if (place.script && place.script == trail_.current_script()) {
        std::vector<script_place> links = trail_.include_links(0);
        if (!links.empty()) message += "  included: " + include_chain(links, place) + "\n";
    }
    if (advice && *advice) message += std::string("  ") + advice + "\n";
    print_warning(kind, where.c_str(), message.data(), message.size());
}

std::string failure_message::include_chain(const std::vector<script_place>& links, const script_place& last) {
    constexpr size_t first_shown = 3, last_shown = 3;
    std::string chain;
    for (size_t i = 0; i < links.size(); ++i) {
        // Up to seven links are shown whole, since leaving out a single one would save nothing.
        // With ten, links 0 to 2 are followed by "... (4 more)"; i becomes 6, and the loop's own
        // increment moves it to 7, the first of the last three.
        if (links.size() > first_shown + last_shown + 1 && i == first_shown) {
            chain += "... (" + std::to_string(links.size() - first_shown - last_shown) + " more) -> ";
            i = links.size() - last_shown - 1;
            continue;
        }
        chain += place_text(links[i]) + " -> ";
    }
    return chain + place_text(last);
}

// ---------------------------------------------------------------------------
// The run loop's failures

void failure_message::describe_missing_obj(const xml_io& doc, uint16_t step) {
    static const char* const obj_name[] = {"obj"};
    std::string text = "the step names no object: write <exe obj=\"NAME\"> with the name of the object that acts";
    // Looks for an attribute whose name comes close to obj. The first such one replaces the
    // general advice with a question about the likely misspelling.
    for (uint16_t a = doc.first_child(xml_attr_name, step); a != xml_none; a = doc.next_child(xml_attr_name, step, a)) {
        if (!meant_name(doc.text_of(a), obj_name, 1)) continue;
        text = "the step names no object: it has an attribute " + shown_name(doc.text_of(a)) +
               ", not obj: did you mean obj?";
        break;
    }
    description_.detail = "  " + text + "\n";
}

namespace {

// The names of the objects of the registry, in its order.
void object_names(const btree* node, std::vector<const char*>& names) {
    // Walking left, node, right gives the names in key order. The vector holds the objects' own
    // name pointers, not copies, so it must not be used after an object is gone. The cast relies
    // on every node of the registry being a test_object.
    if (!node) return;
    object_names(node->left, names);
    names.push_back(static_cast<const test_object*>(node)->name);
    object_names(node->right, names);
}

// "a, b and c", of at most `most` names.
std::string name_list(const std::vector<const char*>& names, size_t most) {
    std::string text;
    size_t shown = names.size() > most ? most : names.size();
    for (size_t i = 0; i < shown; ++i) {
        // "and" comes only before the very last name. In a cut list that name is not reached, so
        // 30 names with a limit of 24 are joined by commas and end in " and 6 more".
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

}  // namespace

void failure_message::describe_unknown_object(const char* name) {
    std::vector<const char*> names;
    object_names(object_registry, names);
    std::string shown = shown_name(name);
    // A match may point into names, so names has to stay alive until the text is built.
    const char* meant = meant_name(name, names.data(), names.size());
    std::string text = "no object is named \"" + shown + "\" at this step";
    text += meant ? std::string(": did you mean ") + meant + "?" : std::string();
    std::string& detail = description_.detail;
    detail = "  " + text + "\n";
    detail += "  the objects are " + name_list(names, 24) + "\n";
    // Without a similar name the object was perhaps not made yet, so the text says how objects
    // come to exist.
    if (!meant)
        detail += "  an object exists once it is made: by a driver's <start/>, or under the name that a step gives it "
                  "(ret=\"...\", conn=\"...\")\n";
}

void failure_message::describe_unexpected_step(const xml_io& doc, uint16_t step) {
    static const char* const step_names[] = {"exe", "chk", "inc", "end"};
    const char* tag = doc.text_of(step);
    std::string text;
    if (std::strcmp(tag, "chk") == 0) {
        if (last_exe_line_)
            text = "no call of the module took this check: the <exe> step at " + last_exe_script_ + ":" +
                   std::to_string(last_exe_line_) + " ended without making it";
        else
            text = "no call of the module took this check: no exe step ran before it";
        // A chk step states a call that the module makes during the exe step before it.
        read_back_steps here_read, before_read;
        step_view before;
        const bool has_before = view_before(before_read, before);
        // A missing earlier step is passed as a null pointer, not as an empty view.
        description_.detail = "  " + text + "\n" +
                              advice_for_unexpected_check(view_of(doc, step, here_read), has_before ? &before : nullptr);
        return;
    } else {
        text = "<" + shown_name(tag) + "> is no step: a step is <exe>, <chk>, <inc> or <end/>";
        if (const char* meant = meant_name(tag, step_names, 4)) text += std::string(": did you mean <") + meant + ">?";
    }
    description_.detail = "  " + text + "\n";
}

// ---------------------------------------------------------------------------
// The message

const std::string& failure_message::compose(const char* cause, const failure_site& site, const recorded_call& call) {
    // The text is kept in shown_, so the returned reference holds until the next compose()
    // replaces it. stopped() returns its own string and leaves shown_ alone.
    shown_ = composed(cause, site, call);
    return shown_;
}

std::string failure_message::stopped(const char* cause, const failure_site& site, const recorded_call& call,
                                     const char* last_debug, size_t last_debug_length) const {
    std::string text = composed(cause, site, call);
    if (last_debug_length > 0) {
        // Only the first line of the record is taken. The record needs no closing zero, as both
        // the search and the copy go by its length.
        const char* end = static_cast<const char*>(std::memchr(last_debug, '\n', last_debug_length));
        text += "  last record: ";
        text.append(last_debug, end ? static_cast<size_t>(end - last_debug) : last_debug_length);
        text += '\n';
    }
    return text;
}

// Builds the message in a fixed order: place and cause, include chain, the late-call note, the
// prepared detail, the step, the actual call with its byte difference, advice, and last the steps
// outside. It changes no member, so compose() and stopped() can both use it.
std::string failure_message::composed(const char* cause, const failure_site& site, const recorded_call& call) const {
    const bool placed = description_.placed;
    const bool call_known = call.known();
    const uint16_t at = site.step;

    // A place set by a strict warning wins over the step of the site. With neither, the line keeps
    // its default.
    script_place place;
    if (placed) {
        place = description_.place;
    } else {
        place.script = site.script;
        if (at != xml_none) place.line = site.doc->line_of(at);
    }
    // A known call with no step to meet it means that the module went on calling after the script
    // had run out.
    const bool after_last_step = !placed && at == xml_none && call_known;
    std::string text = place_text(place) + ": " + cause + (after_last_step ? " (no steps left)" : "") + "\n";
    if (place.script && *place.script) {
        std::vector<script_place> links = trail_.include_links(placed ? 0 : site.includes_skipped);
        if (!links.empty()) text += "  included: " + include_chain(links, place) + "\n";
    }
    if (after_last_step && last_step_line_) {
        text += "  the call came after the last step, which ran at " + last_step_script_ + ":" +
                std::to_string(last_step_line_) + "\n";
        if (!unclosed_at_end_.empty()) text += "  " + unclosed_at_end_ + "\n";
    }
    text += description_.detail;
    // A placed failure shows the step only if the warning was about it; otherwise the step at hand
    // would have nothing to do with the text.
    if (at != xml_none && (!placed || description_.shows_step)) {
        char area[600];
        xml_out out(area, sizeof area - 4);
        site.doc->write_node(at, out);
        // Each piece as printf's %s would show it: up to a zero byte.
        text += std::string("  ") + (call_known ? "expected: " : "step: ") +
                std::string(out.data(), strnlen(out.data(), out.length())) + (out.cut() ? "..." : "") + "\n";
    }
    if (call_known) {
        char area[600];
        xml_out out(area, sizeof area - 4);
        call.write_escaped(out);
        text += "  actual:   " + std::string(out.data(), strnlen(out.data(), out.length())) + (out.cut() ? "..." : "") +
                "\n";
        // Adds nothing when the call compared no bytes or when they agree, so a mismatch in
        // another argument gets no byte lines.
        text += byte_difference(call);
        // A call that met another step: missing before, out of order, or
        // one too many, as the steps around it say. (An assertion is no
        // call to state.)
        const bool at_chk = at != xml_none && std::strcmp(site.doc->text_of(at), "chk") == 0;
        // Advice is given when the call met a step that is not a chk, or a chk with the cause
        // "check missed". Other failures at a chk are left to the expected and actual lines.
        if (at != xml_none && !placed && call.object() != "test_watch" && (!at_chk || call.cause() == "check missed")) {
            read_back_steps here_read, before_read;
            step_view before;
            const bool has_before = view_before(before_read, before);
            text += advice_for_missed_call(view_of(*site.doc, at, here_read), has_before ? &before : nullptr, call);
        }
    }
    // Steps placed before <steps> never ran, which the failure may follow from.
    if (at != xml_none && site.includes_skipped == 0) text += trail_.steps_outside();
    return text;
}

// Prefers to read the step again from the script's bytes, passing its line so that line numbers
// still match the script. Without an offset, or when the bytes cannot be had or read, the view
// refers to the table of doc instead. A view points to its document, so doc and storage must
// outlive it.
step_view failure_message::view_of(const xml_io& doc, uint16_t step, read_back_steps& storage) const {
    std::string bytes;
    const uint64_t offset = doc.offset_of(step);
    if (offset != xml_no_offset && trail_.script_bytes(offset, read_back_bytes, bytes) &&
        storage.read(bytes, doc.line_of(step)))
        return storage.view();
    step_view table;
    table.doc = &doc;
    table.step = step;
    return table;
}

bool failure_message::view_before(read_back_steps& storage, step_view& before) const {
    std::string bytes;
    // The tests run in this order because bytes is filled by the second and read by the third.
    // Unlike view_of() there is no table to fall back on: on false, before is left untouched and
    // callers pass null in its place.
    if (before_offset_ == xml_no_step_offset || !trail_.script_bytes(before_offset_, read_back_bytes, bytes) ||
        !storage.read(bytes, before_line_))
        return false;
    before = storage.view();
    return true;
}
