/*
 * Feeds the whole SVG to GMarkup in one call; its start-tag callback hands hrefs straight to the
 * caller's visitor, in document order, before the walk returns.
 */
#include "SvgWalk.h"

#include <cstring>

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <glib.h>

namespace {

typedef struct {
  SVG_HREF_VISIT Visit;
  void          *Context;
} SVG_WALK;

void StartElement(GMarkupParseContext *, const gchar *Element, const gchar **Names, const gchar **Values,
                  gpointer Data, GError **) {
  const SVG_WALK *Walk = (const SVG_WALK *)Data;
  // Any namespace prefix is dropped, so svg:image matches as image.
  const char *Local = std::strchr(Element, ':') != nullptr ? std::strchr(Element, ':') + 1 : Element;
  if (std::strcmp(Local, "image") != 0 && std::strcmp(Local, "feImage") != 0) {
    return;
  }
  for (size_t At = 0; Names[At] != nullptr; At++) {
    if ((std::strcmp(Names[At], "href") == 0 || std::strcmp(Names[At], "xlink:href") == 0) &&
        !Walk->Visit(Values[At], Walk->Context)) {
      // Ends this element only; the next image element is visited again.
      return;
    }
  }
}

}  // namespace

VOID DecodeSvgWalkImageLinks(const UINT8 *Data, UINTN Size, SVG_HREF_VISIT Visit, void *Context) {
  SVG_WALK Walk = {Visit, Context};
  const GMarkupParser Parser = {StartElement, nullptr, nullptr, nullptr, nullptr};
  GMarkupParseContext *Markup = g_markup_parse_context_new(&Parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &Walk, nullptr);
  // No error is collected: parsing stops at the first malformed markup, and the hrefs already
  // visited stand.
  g_markup_parse_context_parse(Markup, (const gchar *)Data, (gssize)Size, nullptr);
  g_markup_parse_context_free(Markup);
}
