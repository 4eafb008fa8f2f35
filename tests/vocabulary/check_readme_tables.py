#!/usr/bin/env python3
"""The README's vocabulary tables against the declaration the program prints.

`moduletest --vocabulary` prints what every kind of object, the steps and the
data language declare. The README describes the same in tables, each after a
marker line that names what it describes:

    <!-- vocabulary: TestSocket -->      a kind of object (its key, as printed;
                                         several: "IWebsocketListener, IFcgi")
    <!-- vocabulary: steps -->           the steps and their attributes
    <!-- vocabulary: data -->            the attributes of <data>, with forms
    <!-- vocabulary: rc4 -->             the attributes of <rc4>, with forms
    <!-- vocabulary: data language -->   the elements and their attributes

A kind's tables list its `exe` and `chk` elements: a column "Step" gives the
step, or a column headed "`exe` child" or "`chk` child" gives it for the whole
table; the element column shows the element as a script writes it
(`<Recv len="1024" recvPartial="true"/>`, `<Send><data .../></Send>`, or the
whole step, `<chk obj="IFcgi"><Create ret="NAME"/></chk>`). Rows of
"anything" are passed over. Every element the declaration has must be in the
tables with the same attributes and child elements, and nothing else; a form
the README names ("boolean `text`", "integer `len`") must be the declared one.

    check_readme_tables.py MODULETEST README
"""
import re
import subprocess
import sys

FORMS = ("text", "boolean", "integer", "name")


def parse_declaration(text):
    """kinds: key -> {(step, tag): (attributes {name: form}, children set)}; plus steps and data language."""
    kinds, steps, data = {}, {}, {}
    names = {}  # fixed object name -> key
    section, current, current_kind = None, None, None
    element_line = re.compile(r"^  (?:(exe|chk) )?(<.*)$")
    attribute_line = re.compile(r"^      ([\w-]+) \((" + "|".join(FORMS) + r")[^)]*\): ")
    heading = re.compile(r"^(\S.*) \((\S+)\)$")
    for line in text.splitlines():
        if line == "Steps":
            section, current = "steps", None
            continue
        if line == "The data language":
            section, current = "data", None
            continue
        m = heading.match(line)
        if m and section is not None:
            section = "kind"
            key = m.group(2)
            kinds[key] = {}
            current_kind = key
            current = None
            for name in m.group(1).split(", "):
                if not name.startswith("a "):
                    names[name] = key
            continue
        m = element_line.match(line)
        if m and section:
            step, shown = m.group(1), m.group(2)
            tag, attributes, children = parse_element(shown)
            entry = ({a: None for a in attributes}, set(children))
            if section == "kind":
                kinds[current_kind][(step, tag)] = entry
            elif section == "steps":
                steps[tag] = entry
            else:
                data[tag] = entry
            current = entry
            continue
        m = attribute_line.match(line)
        if m and current is not None and m.group(1) in current[0]:
            current[0][m.group(1)] = m.group(2)
    return kinds, steps, data, names


def parse_element(shown):
    """The tag, attribute names and child element names of `<Tag a="..."><child .../></Tag>`."""
    m = re.match(r"<([\w-]+)((?:\s+[\w-]+=\"[^\"]*\")*)\s*(/?)>", shown)
    if not m:
        return None, [], []
    tag = m.group(1)
    attributes = re.findall(r"([\w-]+)=\"", m.group(2))
    children = []
    if not m.group(3):
        rest = shown[m.end():]
        end = rest.find("</" + tag + ">")
        inner = rest[:end] if end >= 0 else rest
        children = re.findall(r"<([\w-]+)[\s/>]", inner)
    return tag, attributes, children


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def readme_tables(readme):
    """marker -> list of tables, each (header cells, rows of cells)."""
    tables = {}
    lines = readme.splitlines()
    i = 0
    while i < len(lines):
        m = re.match(r"^<!-- vocabulary: (.+?) -->$", lines[i].strip())
        if not m:
            i += 1
            continue
        i += 1
        while i < len(lines) and not lines[i].startswith("|"):
            i += 1
        header = cells(lines[i])
        rows = []
        i += 2  # the header and the rule under it
        while i < len(lines) and lines[i].startswith("|"):
            rows.append(cells(lines[i]))
            i += 1
        tables.setdefault(m.group(1), []).append((header, rows))
    return tables


def code_spans(cell):
    return re.findall(r"`([^`]+)`", cell)


def stated_forms(cell):
    """{attribute: form} for "boolean `text`", "integer `reason`", "text `uri`"."""
    return {name: form for form, name in re.findall(r"\b(text|boolean|integer)\s+`([\w-]+)`", cell)}


def main():
    program, readme_path = sys.argv[1], sys.argv[2]
    printed = subprocess.run([program, "--vocabulary"], capture_output=True, text=True, check=True).stdout
    kinds, steps, data, names = parse_declaration(printed)
    with open(readme_path, encoding="utf-8") as f:
        tables = readme_tables(f.read())
    problems = []

    # A marker may name several kinds ("IWebsocketListener, IFcgi"): a row
    # that shows the whole step belongs to the kind of its obj.
    marked = {}
    for marker, found in tables.items():
        for key in marker.split(", "):
            marked.setdefault(key, []).extend((marker, t) for t in found)

    for key, declared in kinds.items():
        if key not in marked:
            problems.append(f"no table is marked <!-- vocabulary: {key} --> for the kind {key}")
            continue
        shown = {}
        for marker, (header, rows) in marked[key]:
            step_column = header.index("Step") if "Step" in header else None
            table_step = "exe" if "`exe`" in header[0] else "chk" if "`chk`" in header[0] else None
            element_column = 1 if step_column == 0 else 0
            for row in rows:
                spans = code_spans(row[element_column])
                if not spans or not spans[0].startswith("<"):
                    continue  # "anything else"
                step = row[step_column].strip("`") if step_column is not None else table_step
                tag, attributes, children = parse_element(spans[0])
                if tag in ("exe", "chk"):  # the whole step: its first child is the element
                    step = tag
                    obj = re.match(r"^<(?:exe|chk) obj=\"([^\"]*)\"", spans[0])
                    if obj and names.get(obj.group(1), key) != key:
                        continue  # a row of another kind of the same table
                    inner = re.sub(r"^<(?:exe|chk)[^>]*>", "", spans[0])
                    tag, attributes, children = parse_element(inner)
                forms = stated_forms(" ".join(row))
                shown[(step, tag)] = (attributes, children, forms)
        for (step, tag), (attributes, children) in declared.items():
            if (step, tag) not in shown:
                problems.append(f"{key}: the README has no row for {step} <{tag}>")
                continue
            readme_attributes, readme_children, forms = shown[(step, tag)]
            if set(readme_attributes) != set(attributes):
                problems.append(f"{key}: {step} <{tag}> shows the attributes {sorted(readme_attributes)}, "
                                f"the declaration has {sorted(attributes)}")
            if set(readme_children) != set(children):
                problems.append(f"{key}: {step} <{tag}> shows the elements {sorted(readme_children)}, "
                                f"the declaration has {sorted(children)}")
            for name, form in forms.items():
                if name in attributes and attributes[name] not in (form, "name" if form == "text" else None):
                    problems.append(f"{key}: {step} <{tag}>: the README calls {name} {form}, "
                                    f"the declaration {attributes[name]}")
        for (step, tag) in shown:
            if (step, tag) not in declared:
                problems.append(f"{key}: the README shows {step} <{tag}>, which the declaration does not have")
    for key in marked:
        if key not in kinds and key not in ("steps", "data", "rc4", "data language"):
            problems.append(f"the README marks a table for {key}, which is no kind of the declaration")

    # The steps: Step | Attribute | Meaning.
    for header, rows in tables.get("steps", []):
        readme_steps = {row[0].strip("`"): set(code_spans(row[1])) for row in rows}
        for tag in ("exe", "chk", "inc"):
            if readme_steps.get(tag) != set(steps[tag][0]):
                problems.append(f"steps: <{tag}> shows {sorted(readme_steps.get(tag, []))}, "
                                f"the declaration has {sorted(steps[tag][0])}")
    if "steps" not in tables:
        problems.append("no table is marked <!-- vocabulary: steps -->")

    # Attribute tables with forms: Attribute | Form | Meaning.
    for marker, tag in (("data", "data"), ("rc4", "rc4")):
        if marker not in tables:
            problems.append(f"no table is marked <!-- vocabulary: {marker} -->")
            continue
        readme_forms = {}
        for header, rows in tables[marker]:
            for row in rows:
                readme_forms[row[0].strip("`")] = row[1]
        declared = dict(data[tag][0])
        if marker == "rc4":  # its type is in the table of elements
            declared.pop("type", None)
        if readme_forms != declared:
            problems.append(f"<{tag}>: the README's attributes and forms {readme_forms}, "
                            f"the declaration's {declared}")

    # The elements of content: Element | Attributes | Bytes appended.
    if "data language" not in tables:
        problems.append("no table is marked <!-- vocabulary: data language -->")
    else:
        readme_elements = {}
        for header, rows in tables["data language"]:
            for row in rows:
                spans = code_spans(row[0])
                if spans:
                    readme_elements[spans[0]] = set(code_spans(row[1]))
        declared = {tag: set(entry[0]) for tag, entry in data.items() if tag != "data"}
        if readme_elements != declared:
            problems.append(f"the data language: the README's elements {readme_elements}, "
                            f"the declaration's {declared}")

    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print(f"the README's tables agree with the declaration ({len(kinds)} kinds, the steps, the data language)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
