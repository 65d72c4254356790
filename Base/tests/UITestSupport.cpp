#include "Base/tests/UITestSupport.h"
#include "Base/UI/AuthManager.h"
#include "Base/UI/DownloadWindowController.h"

#include <cstdlib>
#include <mutex>

#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSMenu.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"

namespace {

std::mutex s_lock;
std::vector<std::string> s_lines;
std::vector<std::string> s_diagnostics;

void RecordDiagnostic(const char* message)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_diagnostics.push_back(message != nullptr ? message : "");
}

bool Holds(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

// The application's log sink in these tests.
void WriteLogMessage(int, const char* text)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_lines.push_back(text != nullptr ? text : "");
}

namespace qs_base_test {

std::vector<std::string> LoggedLines()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_lines;
}

void ClearLoggedLines()
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_lines.clear();
    s_diagnostics.clear();
}

bool Logged(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return Holds(s_lines, text);
}

bool Diagnosed(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return Holds(s_diagnostics, text);
}

void UITest::SetUp()
{
    qs_settings::Set("RootFolder", scratch.Path());
    qs_settings::Set("ScreenSize", "1440x900");
    const char* home = std::getenv("HOME");
    hadHome = home != nullptr;
    oldHome = hadHome ? home : "";
    setenv("HOME", "/Users/tester", 1);
    scratch.Write("App.app/Contents/Resources/.keep", "");
    QSCFBundleSetMainBundlePath((scratch / "App.app").c_str());
    QSMainLoopReset();
    QSMainLoopSetClock([this] { return clock.SteadyNow(); });
    NSApplication::sharedApplication().reset();
    ClearLoggedLines();
    QSCFSetDiagnosticHandler(RecordDiagnostic);
}

void UITest::TearDown()
{
    // The application delegate makes the credential component and the
    // download window, each on the bus of its time; each test starts without
    // them.
    AuthManager::resetAuthManager();
    DownloadWindowController::resetDownloadController();
    // Timers hold what they act on until they fire: let them all run.
    Advance(std::chrono::hours(1));
    QSMainLoopReset();
    QSMainLoopSetClock(nullptr);
    QSSetTextMeasurer(nullptr);
    QSCFBundleSetMainBundlePath(nullptr);
    QSCFSetDiagnosticHandler(nullptr);
    NSApplication::sharedApplication().reset();
    qs_settings::Set("ScreenSize", "");
    qs_settings::Set("RootFolder", "");
    if (hadHome) {
        setenv("HOME", oldHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

void UITest::Advance(std::chrono::milliseconds d)
{
    clock.Advance(d);
    QSMainLoopRunDue();
}

std::string UITest::Resource(const std::string& name)
{
    return scratch.Write("App.app/Contents/Resources/" + name, "png");
}

} // namespace qs_base_test
