#pragma once

// Whether bytes a site sent as a cover are a picture a reader can show. A book carries its cover
// only then: a reading app (and epubcheck) refuses a book whose picture is cut short or is no
// picture at all, even when its first bytes say JPEG.

#include <string>
#include <string_view>

namespace lumora {

// The media type of a picture whose whole structure reads: a JPEG from its start marker through
// its frame header and scans to its end marker, a PNG from its header chunk through its data to
// its end chunk (every chunk's CRC checked), a GIF from its screen through an image to its
// trailer; a picture of no width or height does not count. Empty for anything else, a picture
// cut short included. Bytes after the end are allowed, as readers allow them.
std::string wholePictureType(std::string_view bytes);

}  // namespace lumora
