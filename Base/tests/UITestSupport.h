// Shared set-up of the menu-bar application's user-interface tests: a
// scratch root folder with a home and an application bundle, a fixed screen,
// a manual clock driving the main loop, and the lines the application logs.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

namespace qs_base_test {

// Lines handed to WriteLogMessage since the last Clear.
std::vector<std::string> LoggedLines();
void ClearLoggedLines();
bool Logged(const std::string& text);
// True when a diagnostic line of the platform stand-ins holds the text.
bool Diagnosed(const std::string& text);

class UITest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Moves the clock and runs what fell due on the main loop.
    void Advance(std::chrono::milliseconds d);
    // A resource of the application bundle (Contents/Resources/<name>).
    std::string Resource(const std::string& name);

    qs_test::ScratchDir scratch;
    qs_test::ManualClock clock;
    std::string oldHome;
    bool hadHome = false;
};

} // namespace qs_base_test
