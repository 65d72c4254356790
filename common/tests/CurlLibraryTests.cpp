#include <gtest/gtest.h>

#include <string>

#include "common/HttpClientWrapper/CurlLibrary.h"

using namespace VELMAR_COMMON;

namespace {

// A library that cannot be loaded, or that is not libcurl, leaves the table
// empty and says which library and what was wrong.
TEST(CurlLibrary, ReportsALibraryItCannotUseByName)
{
    struct Case {
        const char* library;
        const char* expected;
    };
    const Case cases[] = {
        {"libqs-no-such-curl.so.4", "libqs-no-such-curl.so.4"},
        {"libc.so.6", "libc.so.6: no function curl_global_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        CurlApi api;
        std::string error;
        EXPECT_FALSE(LoadCurlApi(c.library, api, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(api.easy_init, nullptr);
    }
}

TEST(CurlLibrary, LoadsTheSystemLibraryOnceWithEveryFunction)
{
    const CurlApi* curl = CurlLibrary();
    ASSERT_NE(curl, nullptr);
    EXPECT_EQ(CurlLibrary(), curl);
    EXPECT_EQ(&Curl(), curl);
#define QS_CURL_PRESENT(name) EXPECT_NE(curl->name, nullptr) << #name;
    QS_CURL_FUNCTIONS(QS_CURL_PRESENT)
#undef QS_CURL_PRESENT
    CURL* handle = curl->easy_init();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(curl->easy_setopt(handle, CURLOPT_URL, "https://127.0.0.1:1/"), CURLE_OK);
    curl->easy_cleanup(handle);
}

} // namespace
