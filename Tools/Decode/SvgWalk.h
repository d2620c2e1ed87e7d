// The one walk through an SVG's XML for the pictures it links: each href of
// an <image> or <feImage> element, handed to the caller.
#pragma once

#include "Decode.h"

// Sees one href of an element; FALSE skips the element's other hrefs.
typedef BOOLEAN (*SVG_HREF_VISIT)(const char *Href, void *Context);

// GMarkup reads the XML an SVG is, short of a DTD's entities: a drawing it
// cannot read is drawn all the same, only not looked through here.
VOID DecodeSvgWalkImageLinks(const UINT8 *Data, UINTN Size, SVG_HREF_VISIT Visit, void *Context);
