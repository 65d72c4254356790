#include "platform/AppKit/NSWorkspaceOpenURL.h"

#include <mutex>

#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSWorkspaceLaunch.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/Settings/Settings.h"

namespace {

class ToolOpener : public QSURLOpener {
public:
    bool openURL(const std::string& url) override
    {
        const std::string tools = qs_settings::Get("ToolsFolder");
        const std::string program = tools.empty() ? "/usr/bin/open" : tools + "/open";
        if (url.empty() || !QSIsRunnableProgram(program)) {
            return false;
        }
        return QSStartDetached({program, url}) == 0;
    }
};

std::mutex& OpenerMutex()
{
    static auto* m = new std::mutex();
    return *m;
}

std::shared_ptr<QSURLOpener>& Opener()
{
    static auto* opener = new std::shared_ptr<QSURLOpener>();
    return *opener;
}

} // namespace

void QSSetURLOpener(std::shared_ptr<QSURLOpener> opener)
{
    std::lock_guard<std::mutex> lock(OpenerMutex());
    Opener() = std::move(opener);
}

std::shared_ptr<QSURLOpener> QSGetURLOpener()
{
    std::lock_guard<std::mutex> lock(OpenerMutex());
    if (!Opener()) {
        Opener() = std::make_shared<ToolOpener>();
    }
    return Opener();
}

bool NSWorkspace::openURL(const std::string& url) const
{
    const bool opened = QSGetURLOpener()->openURL(url);
    if (!opened) {
        qs_platform::cf::Diagnose("the workspace could not open an address");
    }
    return opened;
}
