// The pictures an SVG links (<image>, <feImage>) that librsvg will not draw,
// by librsvg's own rule for referenced files: a data: URL always; otherwise
// only a file, named relative to the SVG's own path, that lies in the SVG's
// folder or below once links are resolved; nothing for an SVG without a path.
// This is the one place, with svgload given the SVG's name (VipsLoad.cpp),
// that looks at files beside the input.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "Decode.h"
#include "SvgWalk.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <glib.h>

namespace {

typedef struct {
  const char *SvgPath;      // null: the SVG has no file of its own (standard input, a pipe)
  std::string Folder;       // the SVG's folder, links resolved, ending in "/"
  std::string Undrawn;      // "a.png (no such file), ..."
  size_t      Count;
} SVG_LINKS;

// Why the reference Href is not drawn, or null when librsvg draws it.
const char *UndrawnReason(const SVG_LINKS &Links, const char *Href) {
  if (g_str_has_prefix(Href, "data:") || Href[0] == '#') {
    return nullptr;
  }
  if (Links.SvgPath == nullptr) {
    return "an SVG read from a pipe reaches no file";
  }
  char *Base = g_filename_to_uri(Links.SvgPath, nullptr, nullptr);
  char *Url = Base != nullptr ? g_uri_resolve_relative(Base, Href, G_URI_FLAGS_NONE, nullptr) : nullptr;
  char *Path = Url != nullptr ? g_filename_from_uri(Url, nullptr, nullptr) : nullptr;
  const char *Reason = nullptr;
  char Resolved[PATH_MAX];
  if (Path == nullptr) {
    Reason = "not a file";
  } else if (realpath(Path, Resolved) == nullptr) {
    Reason = "no such file";
  } else if (std::strncmp(Resolved, Links.Folder.c_str(), Links.Folder.size()) != 0) {
    Reason = "outside the SVG's folder";
  }
  g_free(Base);
  g_free(Url);
  g_free(Path);
  return Reason;
}

// Notes Href when librsvg leaves it undrawn; the element's first href is the one it reads.
BOOLEAN NoteHref(const char *Href, void *Data) {
  SVG_LINKS *Links = (SVG_LINKS *)Data;
  if (const char *Reason = UndrawnReason(*Links, Href); Reason != nullptr) {
    Links->Undrawn += std::string(Links->Count++ == 0 ? "" : ", ") + Href + " (" + Reason + ")";
  }
  return FALSE;
}

}  // namespace

std::string DecodeSvgUndrawnLinks(const UINT8 *Data, UINTN Size, const char *SvgPath) {
  // librsvg's base is the SVG's path made absolute, links left as they are;
  // the folder it compares with has them resolved.
  char *Absolute = SvgPath != nullptr ? g_canonicalize_filename(SvgPath, nullptr) : nullptr;
  SVG_LINKS Links = {Absolute, "", "", 0};
  gchar *File = nullptr;
  gsize FileSize = 0;
  if (Absolute != nullptr) {
    if (!g_file_get_contents(Absolute, &File, &FileSize, nullptr)) {
      g_free(Absolute);
      return "";
    }
    Data = (const UINT8 *)File, Size = FileSize;
    char *Folder = g_path_get_dirname(Absolute);
    char Resolved[PATH_MAX];
    Links.Folder = realpath(Folder, Resolved) != nullptr ? std::string(Resolved) : std::string(Folder);
    g_free(Folder);
    if (Links.Folder.back() != '/') {
      Links.Folder += '/';
    }
  }
  DecodeSvgWalkImageLinks(Data, Size, NoteHref, &Links);
  g_free(Absolute);
  g_free(File);
  if (Links.Count == 0) {
    return "";
  }
  return (Links.Count == 1 ? "a linked picture is not drawn: " : std::to_string(Links.Count) +
                                                                      " linked pictures are not drawn: ") +
         Links.Undrawn + "; librsvg reads only files in the SVG's own folder and below";
}
