#include <gtest/gtest.h>

#include "platform/Volumes/VolumeEject.h"

using namespace qs_platform;

namespace {

const char* const kState = "mount /dev/disk0s2 /\n"
                           "mount /dev/disk4s1 /Volumes/My\\040Stick\n"
                           "mount /dev/disk4s2 /Volumes/B\n"
                           "mount /dev/disk40s1 /Volumes/Other\n"
                           "disk disk4s1 protocol=USB name=My\\040Stick ejectable removable\n"
                           "disk disk40s1 protocol=USB\n"
                           "usb 20-1 disk4 disk4s1 disk4s2\n"
                           "usb 20-2\n";

VolumeTable Parse(const std::string& text)
{
    VolumeTable table;
    std::string error;
    EXPECT_TRUE(ParseVolumesState(text, table, error)) << error;
    return table;
}

TEST(VolumeEject, APartitionEjectsItsWholeDiskAndNothingElse)
{
    for (const char* device : {"/dev/disk4s2", "disk4", "disk4s1"}) {
        SCOPED_TRACE(device);
        VolumeTable table = Parse(kState);
        std::string error;
        ASSERT_TRUE(EjectFromTable(table, device, error)) << error;
        EXPECT_EQ(FormatVolumesState(table), "mount /dev/disk0s2 /\n"
                                             "mount /dev/disk40s1 /Volumes/Other\n"
                                             "disk disk40s1 protocol=USB\n"
                                             "usb 20-1\n"
                                             "usb 20-2\n");
    }
}

TEST(VolumeEject, UnknownOrBusyDeviceFailsAndLeavesTheTable)
{
    VolumeTable table = Parse(std::string(kState) + "busy disk4s2\n");
    const std::string before = FormatVolumesState(table);
    std::string error;
    EXPECT_FALSE(EjectFromTable(table, "disk4s1", error));
    EXPECT_NE(error.find("could not be unmounted"), std::string::npos);
    EXPECT_FALSE(EjectFromTable(table, "/dev/disk9", error));
    EXPECT_NE(error.find("Unable to find disk"), std::string::npos);
    EXPECT_FALSE(EjectFromTable(table, "/dev/", error));
    EXPECT_EQ(FormatVolumesState(table), before);
}

TEST(VolumeEject, FormattedStateReadsBackTheSame)
{
    const VolumeTable table =
        Parse(std::string(kState) + "mount /dev/x /a\\011b\\134c hidden\nbusy disk4s2\n");
    const std::string text = FormatVolumesState(table);
    EXPECT_EQ(FormatVolumesState(Parse(text)), text);
    EXPECT_NE(text.find("/a\\011b\\134c hidden"), std::string::npos);
    EXPECT_NE(text.find("name=My\\040Stick ejectable removable"), std::string::npos);
    EXPECT_NE(text.find("busy disk4s2"), std::string::npos);
}

} // namespace
