// The vocabulary of the data language (engine/vocabulary.h): the `data`
// element, its attributes and the elements its content may hold, declared
// beside their reading (decode_data.cpp). An event or call that takes a byte
// string names data_element among the children it reads.
#pragma once

#include "engine/vocabulary.h"

// <data data="..." len="..." type="hex|text">content</data>
extern const vocabulary_element data_element;
// The elements of content, in the order the language lists them: sha1,
// sha256, md5, rc4, urlencode, base64encode, wsframe, wsmask (declared in
// websocket_frames.cpp), s, z, crlf, cr, lf.
extern const vocabulary_list<const vocabulary_element*> data_content;
