#include <gtest/gtest.h>

#include "common/HttpClientWrapper/HttpResponse.h"

using namespace VELMAR_COMMON;

TEST(HttpResponse, PredicatesOfTheThreeKinds)
{
    CHttpResponse tlsError("SSL peer certificate or SSH remote key was not OK");
    tlsError.SetCurlErrorCode(60);
    EXPECT_TRUE(tlsError.IsError());
    EXPECT_TRUE(tlsError.IsCurlError());
    EXPECT_FALSE(tlsError.IsSuccess());
    EXPECT_FALSE(tlsError.IsRedirectResponse());
    EXPECT_EQ(tlsError.GetStatusCode(), -1);
    EXPECT_EQ(tlsError.GetCurlErrorCode(), 60);

    CHttpResponse redirect(302, "https://10.1.1.1/next");
    EXPECT_TRUE(redirect.IsRedirectResponse());
    EXPECT_FALSE(redirect.IsSuccess());
    EXPECT_FALSE(redirect.IsError());
    EXPECT_FALSE(redirect.IsCurlError());
    EXPECT_EQ(redirect.GetRedirectLocation(), "https://10.1.1.1/next");
    EXPECT_EQ(redirect.GetResponseBody(), "");
    EXPECT_EQ(redirect.GetCurlErrorCode(), -1);
}

TEST(HttpResponse, SuccessIsOnly200To202OrARecordedZeroCode)
{
    struct Case {
        int status;
        bool success;
    } cases[] = {{200, true},  {201, true},  {202, true}, {204, false},
                 {206, false}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        CHttpResponse r(c.status, "", "");
        EXPECT_EQ(r.IsSuccess(), c.success) << c.status;
        EXPECT_FALSE(r.IsError()) << c.status;
        EXPECT_FALSE(r.IsRedirectResponse()) << c.status;
    }
    CHttpResponse withZero(204, "", "");
    withZero.SetCurlErrorCode(0);
    EXPECT_TRUE(withZero.IsSuccess());
    EXPECT_FALSE(withZero.IsCurlError());

    CHttpResponse accepted(202, "Accepted", "");
    EXPECT_TRUE(accepted.IsSuccess());
    EXPECT_EQ(accepted.GetStatusText(), "Accepted");
}

TEST(HttpUtils, AppendParamsToUrl)
{
    struct Case {
        const char* url;
        const char* params;
        const char* expected;
    } cases[] = {
        {"/logout", "a=1&b=2", "/logout?a=1&b=2"},
        {"/logout?x=1", "a=1", "/logout?x=1&a=1"},
        {"/logout", "", "/logout?"},
        {"/logout?x=1", "", "/logout?x=1&"},
        {"", "a=%20 b", "?a=%20 b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHttpUtils::AppendParamsToUrl(c.url, c.params), c.expected) << c.url << " + " << c.params;
}
