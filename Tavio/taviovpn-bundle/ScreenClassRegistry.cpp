#include "Tavio/taviovpn-bundle/ScreenClassRegistry.h"

#include <map>
#include <mutex>

namespace Tavio {

namespace {

using Maker = std::function<std::shared_ptr<BaseViewController>()>;

std::mutex& RegistryLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

std::map<std::string, Maker>& Registry()
{
    static auto* registry = new std::map<std::string, Maker>();
    return *registry;
}

} // namespace

void RegisterScreenClass(const std::string& name, Maker make)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    if (make)
        Registry()[name] = std::move(make);
    else
        Registry().erase(name);
}

std::shared_ptr<BaseViewController> MakeScreenOfClass(const std::string& name)
{
    Maker make;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        const auto it = Registry().find(name);
        if (it == Registry().end())
            return nullptr;
        make = it->second;
    }
    // Made outside the lock: a maker may register classes of its own.
    return make();
}

} // namespace Tavio
