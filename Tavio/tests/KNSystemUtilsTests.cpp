/*
 * Checks two system helpers: the naming and opening of temporary files, and the choice of text
 * encoding for the application. The first test works under a scratch root folder, the second
 * changes the locale variables and the language preference; both settings are shared by the
 * process and are cleared at the end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/KNSystemUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "testsupport/ScratchDir.h"

using VELMAR_COMMON::SystemUtils;

TEST(KNCreateTempFile, NamesAFreshFileInAPrivateFolder)
{
    qs_test::ScratchDir root;
    ASSERT_EQ(::mkdir((root / "var").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root / "var/tmp").c_str(), 01777), 0);
    // Redirects the helper's paths into the scratch folder, which is why var/tmp had to be made
    // first.
    SystemUtils::SetRootFolder(root.Path());
    char first[256];
    char second[256];
    ASSERT_EQ(KNCreateTempFile(first, sizeof first), 0);
    ASSERT_EQ(KNCreateTempFile(second, sizeof second), 0);
    EXPECT_STRNE(first, second);
    // The folder carries the effective user id, so each user gets a separate one.
    const std::string folder = root / ("var/tmp/tavio-" + std::to_string(geteuid()));
    EXPECT_EQ(std::string(first).rfind(folder + "/", 0), 0u) << first;
    struct stat st {};
    EXPECT_NE(::lstat(first, &st), 0); // only a name
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // The name opens exclusively, once.
    const int fd = KNOpenTempFile(first);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
    // The first open created the file, so a second one must fail and not reuse it.
    EXPECT_EQ(KNOpenTempFile(first), -1);
    EXPECT_EQ(errno, EEXIST);

    // Too small a buffer, or a folder that is a link, gives no name.
    EXPECT_EQ(KNCreateTempFile(first, 8), -1);
    ASSERT_EQ(::rename(folder.c_str(), (folder + ".old").c_str()), 0);
    // The link leads to the very folder that was accepted before, so the refusal is due to the
    // link itself.
    ASSERT_EQ(::symlink((folder + ".old").c_str(), folder.c_str()), 0);
    EXPECT_EQ(KNCreateTempFile(first, sizeof first), -1);
    SystemUtils::SetRootFolder("");
}

TEST(GetCurrentSystemEncodingForApp, JapaneseFirstGivesUTF8ElseTheLocale)
{
    auto set = [](const char* language) {
        Tavio::CFRef<CFStringRef> text = Tavio::StringOf(language);
        const CFTypeRef values[] = {text.get()};
        auto list =
            Tavio::CFRef<CFArrayRef>::Adopt(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
        CFPreferencesSetAppValue(CFSTR("AppleLanguages"), list.get(), kCFPreferencesCurrentApplication);
    };
    ::setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
    set("JA");
    // Japanese wins over the ISO-8859-1 locale, and the upper case spelling is recognized.
    EXPECT_EQ(getCurrentSystemEncodingForApp(), kCFStringEncodingUTF8);
    set("en-US");
    // With another language first, the locale decides.
    EXPECT_EQ(getCurrentSystemEncodingForApp(), kCFStringEncodingMacRoman);
    ::setenv("LC_ALL", "en_US.utf8", 1);
    EXPECT_EQ(getCurrentSystemEncodingForApp(), kCFStringEncodingUTF8);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    CFPreferencesSetAppValue(CFSTR("AppleLanguages"), nullptr, kCFPreferencesCurrentApplication);
    // With neither a language list nor a locale, UTF-8 is the default.
    EXPECT_EQ(getCurrentSystemEncodingForApp(), kCFStringEncodingUTF8);
}
