// The invariants of an xml_io document read from text (or carried over with
// copy_subtree / copy_path / copy_from): entries in document order, each
// element's size counting exactly its subtree, every parent an element before
// its child and the innermost element around it, attribute names followed by
// their values, texts and the parse position inside the text area.
//
// Debug builds assert them after every read and copy (so the sanitizer suite
// checks them on every script it runs); release builds (NDEBUG) never call
// them. The fuzz targets check them explicitly.
#pragma once

#include <cstddef>

class xml_io;

// The first invariant `doc` breaks, or null when it keeps them all; `index`
// is then the entry (or count) it breaks at. `area` and `capacity` are the
// text area the document was read over. `read_whole`: the document was read
// in one go, not carried over (copies do not take closed marks along), so
// every element inside a closed one is closed too.
const char* broken_document_invariant(const xml_io& doc, const char* area, size_t capacity, bool read_whole,
                                      unsigned& index);

// Whether `doc` keeps the invariants over its own text area; when it does
// not, says which on standard error. For assert().
bool document_sound(const xml_io& doc);
