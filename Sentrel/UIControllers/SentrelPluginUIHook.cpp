#include "Sentrel/UIControllers/SentrelPluginUIHook.h"

#include <mutex>

#include "Sentrel/UIControllers/MacSentrelPluginWrapper.h"
#include "Sentrel/UIControllers/SentrelPluginUI.h"

namespace {

std::mutex s_lock;
SentrelPluginUIFactory s_factory;

} // namespace

void SetSentrelPluginUIFactory(SentrelPluginUIFactory factory)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_factory = std::move(factory);
}

std::unique_ptr<ISentrelPluginUI> CreateSentrelPluginUI()
{
    SentrelPluginUIFactory factory;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        factory = s_factory;
    }
    if (factory) {
        return factory();
    }
    SentrelPluginUI::Dependencies dependencies;
    dependencies.makeWrapper = CMacSentrelPluginWrapper::PluginFactory();
    return std::make_unique<SentrelPluginUI>(std::move(dependencies));
}
