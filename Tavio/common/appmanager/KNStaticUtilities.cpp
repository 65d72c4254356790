/*
 * Forms the notification name once per process and hands out the same buffer afterwards, with one
 * mutex guarding the source, the flag and the text.
 */
#include "Tavio/common/appmanager/KNStaticUtilities.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace Tavio {

namespace {

struct PluginId {
    std::mutex lock;
    std::function<pid_t()> source;
    bool formed = false;
    char name[64] = {};
};

PluginId& Id()
{
    static PluginId id;
    return id;
}

} // namespace

void KNStaticUtilities::setProcessIdSource(std::function<pid_t()> source)
{
    PluginId& id = Id();
    std::lock_guard<std::mutex> lock(id.lock);
    id.source = std::move(source);
}

const char* KNStaticUtilities::GetSentrelPluginId()
{
    PluginId& id = Id();
    std::lock_guard<std::mutex> lock(id.lock);
    if (!id.formed) {
        // The source runs with the lock held, so it must not call back into this class. The
        // longest result, 15 letters, a dot and 11 characters of number, fits the 64 bytes.
        const pid_t pid = id.source ? id.source() : ::getpid();
        std::snprintf(id.name, sizeof id.name, "%s.%d", "SentrelPluginUI", static_cast<int>(pid));
        id.formed = true;
    }
    return id.name;
}

void KNStaticUtilities::resetForTests()
{
    PluginId& id = Id();
    std::lock_guard<std::mutex> lock(id.lock);
    id.source = nullptr;
    id.formed = false;
}

} // namespace Tavio
