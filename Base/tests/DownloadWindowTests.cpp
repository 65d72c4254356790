// The download window driven through the bus as the plug-in drives it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/DownloadWindowController.h"
#include "Base/tests/UITestSupport.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace {

// Sends the controller its input only as bus messages and reads the result from its window
// objects. The controller is a shared instance, so each test discards the one before it.
class DownloadWindowTest : public qs_base_test::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // The bus goes in before the controller is created. No test registers
        // "DownloadController", so the controller has to find the current bus and put itself
        // there.
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        DownloadWindowController::resetDownloadController();
        controller = DownloadWindowController::downloadController();
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, so that it does not keep the controller alive
        // past the reset.
        controller.reset();
        DownloadWindowController::resetDownloadController();
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        UITest::TearDown();
    }

    // Looks the bus up at each call. The tests check the controller right after this returns,
    // without running the main loop, so they rely on delivery within the call.
    static void Send(const KNOCMessage& message)
    {
        QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("DownloadController", message,
                                                                       "SentrelPluginUI");
    }
    // The value is stored under a key equal to the message type, as in the two helpers below.
    static void Progress(int64_t percent)
    {
        KNOCMessage m("FileDownloadProgress");
        m.setNumberItem(percent, "FileDownloadProgress");
        Send(m);
    }
    // Sends the path as given, whether or not a file is there; finding that out is the
    // controller's part.
    static void Success(const std::string& path)
    {
        KNOCMessage m("FileDownloadSuccess");
        m.setItem(KNItem::Text(path), "FileDownloadSuccess");
        Send(m);
    }
    // A null description sends the message without an item, the case of a failure with no details.
    // Otherwise the item is a dictionary with the text under NSLocalizedDescription, the key
    // Foundation uses for an error's readable text.
    static void Failure(const char* description)
    {
        KNOCMessage m("FileDownloadFailed");
        if (description != nullptr) {
            // With the type callbacks the dictionary retains its values, so the text can be
            // released once it is stored. The dictionary itself is not released here, because its
            // reference is handed to the item through Adopt.
            CFMutableDictionaryRef details = CFDictionaryCreateMutable(
                nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            bool ok = true;
            CFStringRef text = C_STLCFAdapter::stringToCFString(description, ok);
            CFDictionarySetValue(details, CFSTR("NSLocalizedDescription"), text);
            CFRelease(text);
            m.setItem(KNItem::Adopt(details), "FileDownloadFailed");
        }
        Send(m);
    }
    std::string Label() const { return controller->progressLabel()->stringValue(); }

    std::shared_ptr<DownloadWindowController> controller;
};

TEST_F(DownloadWindowTest, FirstProgressBringsTheWindowUpLaterOnesOnlyUpdateIt)
{
    EXPECT_FALSE(controller->isWindowLoaded());
    EXPECT_FALSE(controller->isDownloadInProgress());
    NSApplication& app = NSApplication::sharedApplication();
    // Activations are compared with this starting count, so earlier ones in the same process do
    // not matter.
    const int activations = app.activationCount();

    Progress(5);
    ASSERT_TRUE(controller->isWindowLoaded());
    EXPECT_EQ(app.activationCount(), activations + 1);
    const auto window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->title(), "QuillgateSentrel");
    EXPECT_EQ(Label(), "5%");
    EXPECT_EQ(controller->progressBar()->doubleValue(), 5);
    EXPECT_EQ(controller->progressBar()->maxValue(), 100);
    EXPECT_FALSE(controller->progressBar()->isIndeterminate());
    EXPECT_TRUE(controller->isDownloadInProgress());

    // Another window in front: later reports do not bring this one forward.
    auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 10, 10), 1, NSBackingStoreBuffered, true);
    other->makeKeyAndOrderFront(nullptr);
    // The values reach the label and the bar while the other window stays key, which separates
    // updating the window from bringing it forward.
    for (int percent : {10, 20, 30}) {
        Progress(percent);
        EXPECT_EQ(Label(), std::to_string(percent) + "%");
        EXPECT_EQ(controller->progressBar()->doubleValue(), percent);
    }
    EXPECT_TRUE(other->isKeyWindow());
    EXPECT_EQ(app.activationCount(), activations + 1);

    // A percentage as text changes nothing.
    KNOCMessage text("FileDownloadProgress");
    text.setItem(KNItem::Text("40"), "FileDownloadProgress");
    Send(text);
    // A message with no item at all is ignored in the same way, so the 30 from the loop remains
    // the last accepted value.
    Send(KNOCMessage("FileDownloadProgress"));
    EXPECT_EQ(Label(), "30%");
    EXPECT_EQ(controller->downloadProgress(), 30u);
}

TEST_F(DownloadWindowTest, SuccessWithTheFileShowsAHundredAndEndsTheDownload)
{
    // Starting from 50 means that the 100% below can come only from the success message, not from
    // a progress report.
    Progress(50);
    Success(scratch.Write("var/tmp/QuillgateSentrel/QuillgateSentrel.dmg", "image"));
    EXPECT_EQ(Label(), "100%");
    EXPECT_FALSE(controller->attachedSheet());
    EXPECT_FALSE(controller->isDownloadInProgress());
}

// Asks about the same missing image twice: from a process that can enter the folder, and from a
// user who cannot. The second gets "exists", as absence cannot be established there, while a file
// missing from an open folder is still reported missing.
TEST_F(DownloadWindowTest, ADownloadInAFolderClosedToTheUserIsTakenAsThere)
{
    const std::string closed = scratch / "closed";
    const std::string open = scratch.Write("open/QuillgateSentrel.dmg", "image");
    // Mode 0700 shuts out other users. Nothing is put into the folder, so its owner can see that
    // the image is missing.
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    EXPECT_TRUE(DownloadWindowController::downloadedFileExists(open));
    EXPECT_FALSE(DownloadWindowController::downloadedFileExists(scratch / "open/none.dmg"));
    EXPECT_FALSE(DownloadWindowController::downloadedFileExists(closed + "/QuillgateSentrel.dmg"));
    EXPECT_FALSE(DownloadWindowController::downloadedFileExists(""));
    // Changing to another user needs root rights; the checks above do not and have already run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root rights to look at root's folder as another user";
    // The other user must be able to pass through the scratch root. Otherwise the open folder
    // would be out of reach too, and the last check in the child would fail.
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    // The change of user happens in a child because a root process that calls setuid cannot take
    // its rights back, and the remaining tests run in this one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, as the right to do so is lost with setuid. Exit status 2
        // marks a failed change, apart from 1 for a wrong answer.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // The child reports by exit status, since a failed gtest check would be recorded only in
        // its own copy of memory. It leaves through _exit, which skips the cleanup that would
        // otherwise touch the parent's scratch folder.
        const bool ok = DownloadWindowController::downloadedFileExists(closed + "/QuillgateSentrel.dmg") &&
                        DownloadWindowController::downloadedFileExists(open) &&
                        !DownloadWindowController::downloadedFileExists(scratch / "open/none.dmg");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only for a child that ended normally, so one killed by a
    // signal stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Three ways to fail lead to the same sheet, differing only in the informative text. The first is
// a success message whose file is not there.
TEST_F(DownloadWindowTest, FailuresShowTheAlertSheetWhoseEndClosesTheWindow)
{
    struct Case {
        const char* what;
        bool success;
        const char* description;
        const char* informative;
    };
    const Case cases[] = {
        {"success without the file", true, nullptr, ""},
        {"failure without details", false, nullptr, ""},
        {"failure with details", false, "The network connection was lost.",
         "The network connection was lost."},
    };
    for (const Case& c : cases) {
        // Puts a download in progress and brings back the window that the previous round closed,
        // which the check for an open window below depends on.
        Progress(10);
        if (c.success)
            Success(scratch / "missing.dmg");
        else
            Failure(c.description);
        const auto sheet = controller->attachedSheet();
        ASSERT_TRUE(sheet) << c.what;
        // Texts are their keys here: the test bundle has no string table.
        EXPECT_EQ(sheet->messageText(), "installer_download_failed") << c.what;
        EXPECT_EQ(sheet->informativeText(), c.informative) << c.what;
        EXPECT_EQ(sheet->buttons(), std::vector<std::string>{"ok_button_title"}) << c.what;
        // The download counts as over once the sheet is up, but the window stays open until the
        // sheet is answered.
        EXPECT_FALSE(controller->isDownloadInProgress()) << c.what;
        EXPECT_FALSE(controller->window()->isClosed()) << c.what;
        controller->dismissSheet(NSAlertFirstButtonReturn);
        EXPECT_TRUE(controller->window()->isClosed()) << c.what;
    }

    // A progress while a failure alert is still attached ends it.
    Failure(nullptr);
    ASSERT_TRUE(controller->attachedSheet());
    Progress(15);
    EXPECT_FALSE(controller->attachedSheet());
    EXPECT_EQ(Label(), "15%");
    EXPECT_TRUE(controller->isDownloadInProgress());
}

} // namespace
