#!/usr/bin/env python3
"""Where a run's instructions go: reads a callgrind output file of a run of
moduletest (built with -g, so that each function names its source file) and
prints the instructions a step of the whole run and of each part of the
program.

  callgrind_parts.py CALLGRIND_OUT STEPS [--label TEXT] [--tsv]

Each of our functions belongs to one part, by its name or else by its source
file (PARTS below, the first rule that matches). A part's "own" figure is the
instructions of its functions and of the C library functions they call
(memcpy, vsnprintf, ...); the own figures of all parts add up to the run.
Its "with callees" figure adds what it calls in other parts: the review
calls the document queries and the vocabulary's tables, the check protocol
takes the next step and so reads the script and writes the step's record.
That figure is the sum over the calls that enter the part from outside it.
Where the part can be entered again from inside itself through another part
(the socket double calls the client, which calls the socket double), those
inner entries would be counted twice: only the calls from functions that
the part never reaches are summed, and the figure is a lower bound (">=").
"""
import re
import sys

# (part, name pattern, file pattern): a function of ours belongs to the
# first part whose name pattern (if any) matches its name and whose file
# pattern (if any) matches its source file, a path relative to the source
# tree. Names come first: callgrind names a function's file after its first
# instruction, which may be inlined from a header. Part None: a helper that
# every part uses (the bounded formatting, the attribute forms), counted like
# a library function in the part that calls it. Functions outside the
# source tree (the C and C++ libraries, OpenSSL) are counted so too.
PARTS = [
    (None, r"^(int_attribute|unsigned_attribute|integer_rest|same_text|format_into|format_into_v|copy_into)\b"
           r"|read_magnitude|hex_digit_value", None),
    ("the vocabulary review", r"review_|step_holds_only_obj", None),
    ("the vocabulary's tables", r"^(declared_|find_declared|vocabulary_drift)|^step_event::|::vocabulary\(\)", None),
    ("the check protocol", r"^(checked_call::|call_check::|actual_call|watch_check|fail_check|byte_difference)"
                           r"|^(matching_event|copied_text|event_flag|event_number|event_data|fail_nameless)\b"
                           r"|^double_detail::|^test_engine::(next_check|keep_actual_call)\b", None),
    ("the data language", r"^decode_data\b|content_reader|hex_decode|data_language", None),
    ("debug records", r"^(module_debug|test_debug|test_hexdump|test_assert)\b|debug_record|"
                      r"^test_engine::debug_text\b", None),
    ("writing records", r"^test_engine::(write_step|write_record|put_log|add_object|finish)\b|"
                        r"^xml_io::(write|escape)|^xml_out::|restore_raw|^log_sink::", None),
    ("reading the script", r"^test_engine::(refill|complete_step|load_script|read_first_portion|read_portion|"
                           r"resume_read|find_steps|take_buffer|give_back_buffer|continue_between_steps|"
                           r"end_between_steps|steps_continue_in_file|include|push_include|pop_include)\b|"
                           r"^xml_io::(read|parse|scan|resume|rebuild|unescape|add_node|copy|reset|xml_io)|"
                           r"^script_source::", None),
    ("document queries", r"^xml_io::", None),
    # A declared double's overrides are named after its operations
    # (moduletest_operations_TestSocket::Connect_override<...>::Connect).
    ("the socket double", r"^(moduletest_operations_)?TestSocket(Provider)?::", None),
    ("the client's other doubles", r"^(moduletest_operations_)?(TestDns|TestRandom|test_iomux|TestWebsocketClient|"
                                   r"TestWebsocketClientUser)::|^GetRandom\b", None),
    ("the WebSocket client", r"^(WebsocketClient|WebsocketFrame)::", None),
    ("the message store", r"^(moduletest_operations_)?(msg_store|msg_store_websocket|test_msg_store|Fcgi|FcgiSocket|"
                          r"FcgiFactory|WebsocketConn|WebsocketListener|WebsocketListenerFactory)::", None),
    ("the object registry", r"^(btree_|find_object\b)|^test_object::(compare|compare_key|test_object|~test_object)\b",
     None),
    ("the object registry", None, r"^engine/btree\."),
    # What the names above do not say, by file.
    ("the vocabulary's tables", None, r"^engine/vocabulary"),
    ("the check protocol", None, r"^(check/|engine/(check|actual_call|byte_difference)\.)"),
    ("the data language", None, r"^(testdata|crypto)/"),
    ("debug records", None, r"^engine/debug\."),
    ("writing records", None, r"^(xml/xml_writer\.|engine/(log_sink|result_log)\.)"),
    ("document queries", None, r"^xml/"),
    ("the socket double", None, r"^websocket/doubles/test_socket(_provider)?\."),
    ("the client's other doubles", None, r"^(websocket/)?doubles/"),
    ("the WebSocket client", None, r"^websocket/"),
    ("the message store", None, r"^msg_store/"),
    ("the run loop and the rest", None, r"."),
]
LIBRARY = "library"  # the C library and the helpers: counted in the part that calls them


def parse(path):
    """Self costs by function, inclusive costs by call edge, and each
    function's file, from a callgrind output file with the one event Ir."""
    names, files = {}, {}
    fn_file, self_cost, edges = {}, {}, {}
    total = None
    current_file = None
    fn = None
    callee = None
    in_call = False

    def name_of(text, table):
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        key = m.group(1)
        if m.group(2) is not None:
            table[key] = m.group(2)
        return table.get(key, "?")

    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line:
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
                if in_call:
                    edges[(fn, callee)] = edges.get((fn, callee), 0) + cost
                    in_call = False
                elif fn is not None:
                    self_cost[fn] = self_cost.get(fn, 0) + cost
                continue
            key, _, value = line.partition("=")
            if key == "fl":
                current_file = name_of(value, files)
            elif key in ("fi", "fe"):
                name_of(value, files)
            elif key == "fn":
                fn = name_of(value, names)
                fn_file.setdefault(fn, current_file)
            elif key in ("cfi", "cfl"):
                callee_file = name_of(value, files)
            elif key == "cfn":
                callee = name_of(value, names)
            elif key == "calls":
                in_call = True
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
    return self_cost, edges, fn_file, total


def base_name(name):
    name = re.sub(r"'\d+$", "", name)  # a recursion level
    name = re.sub(r"^(non-)?virtual thunk to ", "", name)
    name = re.sub(r" \[clone [^\]]*\]", "", name)
    return name


def classify(name, path, source_root):
    if path is None or not path.startswith(source_root + "/"):
        return LIBRARY
    relative = path[len(source_root) + 1:]
    # Headers a build folder holds a copy of (build/module_headers/NAME/...).
    relative = re.sub(r"^[^/]*/module_headers/[^/]*/", "", relative)
    if relative.startswith("bench/"):
        return LIBRARY
    name = base_name(name)
    for part, name_rule, file_rule in PARTS:
        if name_rule and not re.search(name_rule, name):
            continue
        if file_rule and not re.search(file_rule, relative):
            continue
        return part or LIBRARY
    return PARTS[-1][0]


def breakdown(path, source_root):
    self_cost, edges, fn_file, total = parse(path)
    functions = set(self_cost) | {a for a, _ in edges} | {b for _, b in edges}
    part = {f: classify(f, fn_file.get(f), source_root) for f in functions}
    # Instructions of a library function that stay in the library (not in a
    # callback into one of our parts).
    out_to_ours = {}
    incl = {}
    for (a, b), cost in edges.items():
        incl[a] = incl.get(a, 0)
        if part.get(a) == LIBRARY and part.get(b) != LIBRARY:
            out_to_ours[a] = out_to_ours.get(a, 0) + cost
    library_inclusive = {}
    for f in functions:
        if part[f] == LIBRARY:
            library_inclusive[f] = self_cost.get(f, 0) + sum(c for (a, _), c in edges.items() if a == f)

    def library_share(f):
        whole = library_inclusive.get(f, 0)
        return 1.0 if whole == 0 else max(0.0, 1.0 - out_to_ours.get(f, 0) / whole)

    own = {}
    for f in functions:
        if part[f] != LIBRARY:
            own[part[f]] = own.get(part[f], 0) + self_cost.get(f, 0)
    for (a, b), cost in edges.items():
        if part[a] != LIBRARY and part[b] == LIBRARY:
            own[part[a]] = own.get(part[a], 0) + cost * library_share(b)
    # With callees: the calls entering the part from elsewhere, unless it is
    # re-entered from inside itself.
    callees = {}
    for (a, b), _ in edges.items():
        callees.setdefault(a, set()).add(b)
    entering = {}
    for (a, b), cost in edges.items():
        if part[b] != LIBRARY and part[a] != part[b]:
            entering.setdefault(part[b], []).append((a, cost))
    with_callees = {}
    for p, calls in entering.items():
        # Every function reachable from the part's functions.
        reach, todo = set(), [f for f in functions if part[f] == p]
        while todo:
            f = todo.pop()
            for g in callees.get(f, ()):
                if g not in reach:
                    reach.add(g)
                    todo.append(g)
        outer = sum(c for a, c in calls if a not in reach)
        with_callees[p] = (outer, any(a in reach for a, _ in calls))
    if total is None:
        total = sum(self_cost.values())
    return total, own, with_callees


def main():
    args = sys.argv[1:]
    label, tsv = "", False
    if "--label" in args:
        i = args.index("--label")
        label = args[i + 1]
        del args[i:i + 2]
    if "--tsv" in args:
        tsv = True
        args.remove("--tsv")
    if len(args) < 2:
        sys.exit("usage: callgrind_parts.py CALLGRIND_OUT STEPS [--label TEXT] [--tsv] [--source-root DIR]")
    source_root = args[2] if len(args) > 2 else __file__.rsplit("/bench/", 1)[0]
    path, steps = args[0], int(args[1])
    total, own, with_callees = breakdown(path, source_root)
    order = []
    for p, _, _ in PARTS:
        if p and p not in order:
            order.append(p)
    attributed = sum(own.values())
    rest = total - attributed
    if tsv:
        print("%s\ttotal\t%d\t%d\t%.0f" % (label, total, steps, total / steps))
        for p in order:
            w, lower = with_callees.get(p, (0, False))
            print("%s\t%s\t%.0f\t%.1f\t%s%.1f" % (label, p, own.get(p, 0), own.get(p, 0) / steps,
                                                  ">=" if lower else "", w / steps))
        return
    print("%s: %s instructions, %d steps: %.0f instructions a step" % (label or path, format(total, ","), steps,
                                                                     total / steps))
    print("  %-46s %12s %7s %14s" % ("part", "own a step", "share", "with callees"))
    for p in order:
        o = own.get(p, 0)
        w, lower = with_callees.get(p, (0, False))
        print("  %-46s %12.1f %6.1f%% %14s" % (p, o / steps, 100.0 * o / total, (">= " if lower else "") + "%.1f" % (w / steps)))
    print("  %-46s %12.1f %6.1f%%" % ("start-up and library code outside every part", rest / steps, 100.0 * rest / total))


if __name__ == "__main__":
    main()
