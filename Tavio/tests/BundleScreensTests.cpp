// The bundle's own screens through its factory: every listed class and the
// preferences screen are made with their nibs loaded.
#include <gtest/gtest.h>

#include <string>

#include "Tavio/taviovpn-bundle/BaseViewController.h"
#include "Tavio/taviovpn-bundle/ScreenClassRegistry.h"
#include "Tavio/taviovpn-bundle/SentrelTavioUIFactory.h"
#include "Tavio/taviovpn-bundle/TavioBundle.h"

namespace tavio_test {
namespace {

TEST(BundleScreensTest, EveryListedScreenAndThePreferencesAreMadeWithTheirNibs)
{
    Tavio::RegisterTavioScreens();
    Tavio::SentrelTavioUIFactory factory;
    for (const std::string& name : Tavio::SentrelTavioUIFactory::supportedViewControllerClasses()) {
        SCOPED_TRACE(name);
        const auto screen =
            std::dynamic_pointer_cast<Tavio::BaseViewController>(factory.viewcontrollerOfType(name));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->className(), name);
        EXPECT_TRUE(screen->isViewLoaded());
        EXPECT_NE(screen, factory.viewcontrollerOfType(name));
    }
    EXPECT_FALSE(factory.viewcontrollerOfType("PreferencesViewController"));
    const auto preferences = std::dynamic_pointer_cast<Tavio::BaseViewController>(
        factory.createNewViewcontrollerOfType("PreferencesViewController"));
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->isViewLoaded());
    for (const std::string& name : Tavio::SentrelTavioUIFactory::supportedViewControllerClasses())
        Tavio::RegisterScreenClass(name, nullptr);
    Tavio::RegisterScreenClass("PreferencesViewController", nullptr);
}

} // namespace
} // namespace tavio_test
