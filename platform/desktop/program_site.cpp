#include "platform/desktop/program_site.h"

#include "core/gbk.h"
#include "platform/desktop/message_box.h"
#include "platform/site_settings_file.h"

namespace lumora {

ProgramSite startProgramSite() {
    const LoadedSiteSettings loaded = loadSiteSettings();
    if (loaded.problem) {
        // A path the code page cannot write still gets the message, without its name.
        const auto text = utf8ToGbk(*loaded.problem);
        messageBox(text ? ByteText(*text) : gbk("站点设置有误，本次使用默认设置。"),
                   MessageStyle::information);
    }
    return {loaded.settings,
            setDefaultHttpLimits(limitsWith(defaultHttpLimits(), loaded.settings.network))};
}

}  // namespace lumora
