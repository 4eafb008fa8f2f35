// The checks of an xml_io document in the fuzz targets: its invariants
// (xml/document_invariants.h, the same that debug builds assert) after every
// read, and walks of its queries. A violation prints what was wrong and
// aborts, which the fuzzer reports as a finding.
#pragma once

#include <cstddef>

class xml_io;

// `area` and `capacity` are the text area the document was read over; texts
// of entries must lie in it. `read_whole`: the document was read in one go,
// not carried over with copy_subtree (which does not copy closed marks), so
// every element inside a closed one is closed too.
void check_document(const xml_io& doc, const char* area, size_t capacity, bool read_whole);

// Walks every element's children with first_child / next_child of every kind
// and checks that each answer is a child of that element, in order, and that
// the walk ends; also asks the queries about indices out of range.
void check_queries(const xml_io& doc);

[[noreturn]] void invariant_broken(const char* what, unsigned index);
