/*
 * Opens a web link on the desktop when an address is set.
 */
#include "batch/link_browser.h"

#include "platform/desktop/desktop_open.h"

namespace lumora {

void LinkBrowser::setAddress(const ByteText& url) {
    openWebLink(url);
}

}  // namespace lumora
