#pragma once

// An EPUB 3 book made from a novel's chapters, with an EPUB 2 table of contents (NCX) for older
// readers: one XHTML document per chapter (each paragraph a <p>), the navigation document, the
// title, author and synopsis, the cover picture when there is one, language zh.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"
#include "library/chapters.h"

namespace lumora {

struct BookDescription {
    std::string title;     // UTF-8, as every text of the book; "未命名" when it has nothing XML
                           // can carry
    std::string author;    // may be empty
    std::string synopsis;  // may be empty
    ByteData cover;        // JPEG, PNG or GIF bytes; anything else, or a picture cut short, is
                           // left out (wholePictureType)
};

// The book's bytes (an EPUB file); nothing when the container cannot be written. `modified` is
// the time the book records as its last change.
std::optional<ByteData> makeEpub(const BookDescription& description, std::string_view text,
                                 const std::vector<Chapter>& chapters, std::time_t modified);

// Text as XML character data: markup characters escaped, characters XML does not allow dropped.
std::string escapeXml(std::string_view utf8);

// The media type of a picture from its first bytes; empty for anything but JPEG, PNG and GIF.
std::string pictureMediaType(std::string_view bytes);

}  // namespace lumora
