#include "Tavio/common/appmanager/KNStaticUtilities.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace Tavio {

namespace {

std::function<pid_t()>& ProcessIdSource()
{
    static std::function<pid_t()> source;
    return source;
}

} // namespace

void KNStaticUtilities::setProcessIdSource(std::function<pid_t()> source)
{
    ProcessIdSource() = std::move(source);
}

const char* KNStaticUtilities::GetSentrelPluginId()
{
    static char name[64];
    static std::once_flag once;
    std::call_once(once, [] {
        const pid_t pid = ProcessIdSource() ? ProcessIdSource()() : ::getpid();
        std::snprintf(name, sizeof name, "%s.%d", "SentrelPluginUI", static_cast<int>(pid));
    });
    return name;
}

} // namespace Tavio
