#include <gmock/gmock.h>

#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/Message.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/taviovpn-bundle/CodeSignAlert.h"
#include "Tavio/taviovpn-bundle/ResourceUtils.h"
#include "Tavio/taviovpn-bundle/TavioUserNotificationCenter.h"
#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"
#include "Tavio/taviovpn-bundle/ViewLocalization.h"
#include "TavioTestSupport.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/TimeZone.h"

namespace {

using Tavio::CFRef;
using Tavio::CustomUserNotificationPanel;
using Tavio::TavioUserNotificationCenter;

CFRef<CFDictionaryRef> Info(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    auto dict = Tavio::NewDictionary();
    for (const auto& e : entries)
        Tavio::SetText(dict.get(), e.first, e.second);
    return CFRef<CFDictionaryRef>::Retain(dict.get());
}

// The main loop on a manual clock, an empty placement and a fresh centre.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSMainLoopReset();
        QSMainLoopSetClock([this] { return m_now; });
        CustomUserNotificationPanel::resetPlacement();
        NSUserNotificationCenter::defaultUserNotificationCenter().reset();
        TavioUserNotificationCenter::defaultCenter().initialize();
    }
    void TearDown() override
    {
        QSMainLoopReset();
        QSMainLoopSetClock(nullptr);
        qs_settings::Set("ScreenSize", "");
        qs_settings::Set("AppKitVersionNumber", "");
    }
    void Advance(std::chrono::milliseconds by)
    {
        m_now += by;
        QSMainLoopRunDue();
    }

    std::chrono::steady_clock::time_point m_now{std::chrono::seconds(1000)};
};

TEST_F(NotificationTest, PanelsStackDownAndHidingGivesTheSlotBack)
{
    qs_settings::Set("ScreenSize", "1440x900");
    std::vector<std::shared_ptr<CustomUserNotificationPanel>> panels;
    for (int i = 0; i < 3; ++i)
        panels.push_back(CustomUserNotificationPanel::createPanelWithImage(nullptr, "t", "x", nullptr));
    EXPECT_EQ(30, panels[0]->panelY());
    EXPECT_EQ(130, panels[1]->panelY());
    EXPECT_EQ(230, panels[2]->panelY());
    // 10 points from the right edge, its top edge at the slot.
    EXPECT_EQ((NSRect{{1090, 900 - 100}, {340, 70}}), panels[0]->frame());
    EXPECT_EQ(25, panels[0]->level());
    EXPECT_EQ(NSWindowStyleMaskBorderless, panels[0]->styleMask());

    panels[0]->hidePanel();
    EXPECT_TRUE(panels[0]->isClosed());
    EXPECT_EQ(30, CustomUserNotificationPanel::nextSlot());
    EXPECT_EQ(30, CustomUserNotificationPanel::createPanelWithImage(nullptr, "t", "x", nullptr)->panelY());
}

TEST_F(NotificationTest, SlotPastTheBottomRestartsAtTheTop)
{
    qs_settings::Set("ScreenSize", "400x200");
    const std::vector<int> expected = {30, 130, 30, 130};
    for (int slot : expected)
        EXPECT_EQ(slot,
                  CustomUserNotificationPanel::createPanelWithImage(nullptr, "t", "x", nullptr)->panelY());
}

TEST_F(NotificationTest, PanelHidesAfterFourSecondsUnlessHiddenBefore)
{
    auto panel = CustomUserNotificationPanel::createPanelWithImage(nullptr, "Title", "Text", nullptr);
    TavioUserNotificationCenter::defaultCenter().postCustomUserNotification(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ("Title", panel->notificationViewObject()->titleLabel->stringValue());
    Advance(std::chrono::milliseconds(3999));
    EXPECT_FALSE(panel->isClosed());
    Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(panel->isClosed());
    // Closing does not report to the centre: the panel stays listed.
    EXPECT_EQ(1u, TavioUserNotificationCenter::defaultCenter().customUserNotifications().size());
    TavioUserNotificationCenter::defaultCenter().customUserNotificationDidHide(*panel);
    EXPECT_TRUE(TavioUserNotificationCenter::defaultCenter().customUserNotifications().empty());
}

class RecordingComponent : public Tavio::KNMessageHandler {
public:
    CFRef<CFTypeRef> MessageHandler(const void*, Tavio::Message& message, bool) override
    {
        types.push_back(Tavio::Utf8Of(message.messageType()));
        items.push_back(CFRef<CFDictionaryRef>::Retain(message.items()));
        return CFRef<CFTypeRef>();
    }
    std::vector<std::string> types;
    std::vector<CFRef<CFDictionaryRef>> items;
};

TEST_F(NotificationTest, ClickWithBothKeysSendsOneMessageWithTheWholeUserInformation)
{
    auto component = std::make_shared<RecordingComponent>();
    Tavio::ServiceDelegate::getServiceDelegate().registerMessageHandler("X", component);
    const auto info = Info({{"TavioUserNotificationTypeKey", "T"},
                            {"TavioUserNotificationActionListner", "X"},
                            {"extra", "kept"}});
    TavioUserNotificationCenter::defaultCenter().postUserNotificationWithTitle("title", "sub", "text",
                                                                               info.get());
    auto& system = NSUserNotificationCenter::defaultUserNotificationCenter();
    ASSERT_EQ(1u, system.deliveredNotifications().size());
    EXPECT_EQ(1, system.presentedCount());
    auto notification = system.deliveredNotifications().front();
    QSActivateUserNotification(*notification);
    EXPECT_TRUE(system.deliveredNotifications().empty());
    EXPECT_TRUE(component->types.empty()); // sent from the main queue
    QSMainLoopRunDue();
    ASSERT_EQ(std::vector<std::string>{"T"}, component->types);
    // The items are the user information and the message type.
    CFDictionaryRef items = component->items.front().get();
    EXPECT_EQ(CFDictionaryGetCount(info.get()) + 1, CFDictionaryGetCount(items));
    for (const char* key : {"TavioUserNotificationTypeKey", "TavioUserNotificationActionListner", "extra"})
        EXPECT_EQ(Tavio::TextValue(info.get(), key), Tavio::TextValue(items, key)) << key;

    // Without both keys nothing is sent.
    for (const auto& partial : {Info({{"TavioUserNotificationTypeKey", "T"}}),
                                Info({{"TavioUserNotificationActionListner", "X"}}), Info({})}) {
        TavioUserNotificationCenter::defaultCenter().handleNotificationActivation(partial.get());
        QSMainLoopRunDue();
    }
    EXPECT_EQ(1u, component->types.size());
}

TEST_F(NotificationTest, OlderAppKitPostsThePanelAndRefusesTheSystemRoute)
{
    qs_settings::Set("AppKitVersionNumber", "1138");
    const auto info = Info({{"k", "v"}});
    TavioUserNotificationCenter::defaultCenter().postUserNotificationWithTitle("title", "sub", "text",
                                                                               info.get());
    const auto panels = TavioUserNotificationCenter::defaultCenter().customUserNotifications();
    ASSERT_EQ(1u, panels.size());
    EXPECT_TRUE(CFEqual(info.get(), panels.front()->userInfo()));
    EXPECT_EQ("text", panels.front()->notificationViewObject()->informativeTextLabel->stringValue());

    TavioUserNotificationCenter::defaultCenter().postUserNotification(std::make_shared<NSUserNotification>());
    EXPECT_TRUE(NSUserNotificationCenter::defaultUserNotificationCenter().deliveredNotifications().empty());
    EXPECT_TRUE(
        qs_tavio::Logged("Can't post user notification. User notification requires Mac OSX 10.8 or above"));
}

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("Resources/en.lproj/Localizable.strings",
                  "\"Password\" = \"Kennwort\";\n\"Connect\" = \"Verbinden\";\n\"Tip\" = \"Hinweis\";\n");
        QSCFBundleSetMainBundlePath(dir.Path().c_str());
    }
    void TearDown() override { QSCFBundleSetMainBundlePath(nullptr); }
    qs_test::ScratchDir dir;
};

TEST_F(LocalizationTest, EditableFieldsTranslateOnlyThePlaceholder)
{
    NSView root;
    root.setToolTip("Tip");
    auto field = std::make_shared<NSTextField>();
    field->setStringValue("Password");
    field->setPlaceholderString("Password");
    field->setToolTip("Tip");
    auto label = std::make_shared<NSTextField>();
    label->setEditable(false);
    label->setStringValue("Password");
    auto inner = std::make_shared<NSView>();
    auto button = std::make_shared<NSButton>();
    button->setTitle("Connect");
    auto untranslated = std::make_shared<NSButton>();
    untranslated->setTitle("Unknown key");
    inner->addSubview(button);
    inner->addSubview(untranslated);
    root.addSubview(field);
    root.addSubview(label);
    root.addSubview(inner);

    Tavio::localizeView(root);
    EXPECT_EQ("Hinweis", root.toolTip());
    EXPECT_EQ("Password", field->stringValue());
    EXPECT_EQ("Kennwort", field->placeholderString());
    EXPECT_EQ("Tip", field->toolTip());
    EXPECT_EQ("Kennwort", label->stringValue());
    EXPECT_EQ("", label->placeholderString());
    EXPECT_EQ("Verbinden", button->title());
    EXPECT_EQ("Unknown key", untranslated->title());
}

TEST(TwoColumnCellViewTest, ColourTextAndTime)
{
    qs_test::TimeZone tz("UTC");
    struct Case {
        const char* name;
        std::optional<int> code;
        std::optional<NSColor> own;
        NSColor expected;
    };
    const NSColor blue = NSColor::blueColor();
    const std::vector<Case> cases = {
        {"error code", -5, std::nullopt, NSColor::redColor()},
        {"status code", 3, std::nullopt, NSColor::blackColor()},
        {"own colour over an error code", -5, blue, blue},
        {"no code is code 0", std::nullopt, std::nullopt, NSColor::redColor()},
    };
    for (const Case& c : cases) {
        auto entry = Tavio::NewDictionary();
        if (c.code) {
            const auto n = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &*c.code));
            CFDictionarySetValue(entry.get(), kTavioStatusCodeKey, n.get());
        }
        if (c.own)
            CFDictionarySetValue(entry.get(), kTavioConnectionLogColorKey,
                                 Tavio::ConnectionLogColorValue(*c.own).get());
        Tavio::TwoColumnCellView cell;
        cell.dateLabel = std::make_shared<NSTextField>();
        cell.dateLabel->setStringValue("unchanged");
        cell.descriptionLabel = std::make_shared<NSTextField>();
        cell.decorateCell(entry.get());
        EXPECT_EQ(c.expected, cell.descriptionLabel->textColor()) << c.name;
        EXPECT_EQ("", cell.descriptionLabel->stringValue()) << c.name;
        EXPECT_EQ("unchanged", cell.dateLabel->stringValue()) << c.name;
    }

    auto entry = Tavio::NewDictionary();
    Tavio::SetText(entry.get(), "TavioMessageLocalizedConnectionLogString", "Connected");
    // 2024-01-02 03:35:07 UTC.
    const auto date =
        CFRef<CFDateRef>::Adopt(CFDateCreate(nullptr, 1704166507.0 - kCFAbsoluteTimeIntervalSince1970));
    CFDictionarySetValue(entry.get(), kTavioEventTimeKey, date.get());
    Tavio::TwoColumnCellView cell;
    cell.dateLabel = std::make_shared<NSTextField>();
    cell.descriptionLabel = std::make_shared<NSTextField>();
    cell.decorateCell(entry.get());
    EXPECT_EQ("Connected", cell.descriptionLabel->stringValue());
    EXPECT_EQ("03:35:07", cell.dateLabel->stringValue());
    EXPECT_EQ("ConnectionLogCellIdentifier", Tavio::TwoColumnCellView::cellIdentifier());
    EXPECT_FALSE(Tavio::ConnectionLogColorOf(CFSTR("1 0 0")));
    EXPECT_FALSE(Tavio::ConnectionLogColorOf(CFSTR("1 0 0 2")));
}

class CodeSignAlertTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        QSSetAlertResponder([this](const NSAlert& alert) {
            alerts.push_back(alert.messageText() + "|" + alert.informativeText() + "|" +
                             (alert.buttons().empty() ? "" : alert.buttons().front()));
            return NSAlertFirstButtonReturn;
        });
    }
    void TearDown() override
    {
        QSSetAlertResponder(nullptr);
        SigningFixture::TearDown();
    }
    std::vector<std::string> alerts;
};

TEST_F(CodeSignAlertTest, ValidBundleShowsNothingTamperedOneShowsTheAlert)
{
    const std::string program = dir.Write("Quillgate.app/Contents/MacOS/Quillgate", "#!/bin/sh\nexit 0\n");
    Sign(program, application);
    EXPECT_EQ(0, Tavio::VerifyCodeSignedAndShowError(program, kApplication, "Quillgate Sentrel"));
    EXPECT_TRUE(alerts.empty());

    dir.Write("Quillgate.app/Contents/MacOS/Quillgate", "#!/bin/sh\nexit 1\n");
    const int status = Tavio::VerifyCodeSignedAndShowError(program, kApplication, "Quillgate Sentrel");
    EXPECT_NE(0, status);
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ("Codesign verification failed|Can't verify the integrity of Quillgate Sentrel application.\n"
              "Contact your Administrator.|OK",
              alerts.front());
}

TEST_F(LocalizationTest, ImagesComeFromTheMainBundle)
{
    dir.Write("Resources/logo.png", "png bytes");
    const auto image = Tavio::ResourceUtils::imageWithName("logo");
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(dir / "Resources/logo.png", image->path());
    EXPECT_EQ(nullptr, Tavio::ResourceUtils::imageWithName("missing"));
    EXPECT_EQ(nullptr, Tavio::ResourceUtils::imageWithPath(dir / "missing.png"));
}

} // namespace
