/*
 * Covers the way from the installed SDK folder to a loaded library: which files pass the signature
 * check, which are refused at load, and what the wrapper's entry points answer before, during and
 * after a load. The two tables of spoiled installations run in one test each, so their loops call
 * TearDown and SetUp themselves to give each case a fresh folder before one thing in it is
 * damaged. Return values show that a case was refused, and the captured log shows by which check.
 * The last test scripts the SDK's replies and counts the ones not yet given back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "OesisSDKWrapper/OesisV4/OesisV4SDK.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

class LibraryWrapperTest : public qs_test::SdkWorld {
protected:
    COesisV4LibraryWrapper& Wrapper() { return *COesisV4LibraryWrapper::GetInstance(); }
};

TEST_F(LibraryWrapperTest, SdkFolderAndMainLibraryPathAreInsideTheRoot)
{
    COesisV4SDK sdkObject;
    EXPECT_EQ(sdkObject.GetOesisV4LibraryFolderPath(), StringUtils::convertStringToWideString(sdk));
    EXPECT_EQ(sdkObject.GetOesisV4LibraryFullFilePath(), MainLibrary());
}

// Every file must be signed by an accepted signer and in trusted hands; one
// bad companion fails the check although the main library is good.
TEST_F(LibraryWrapperTest, SignatureCheckNeedsAllFiveFilesSignedAndTrusted)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        bool passes;
    };
    // The lambdas capture by reference and build their paths when they are called, so they read
    // the folder as it is after the SetUp in the loop below, not as it was when the table was
    // built.
    const std::vector<Case> cases = {
        {"all signed by the maker", [] {}, true},
        {"a companion unsigned", [&] { std::filesystem::remove(sdk + "/libwautils.dylib.sig"); }, false},
        {"a companion signed by another signer",
         [&] { Install(std::string(QS_WAAPI_DIR) + "/libwalocal.dylib", sdk + "/libwalocal.dylib", other); },
         false},
        {"a companion missing", [&] { std::filesystem::remove(sdk + "/libwaresource.dylib"); }, false},
        {"the main library changed after signing",
         [&] { std::ofstream(sdk + "/libwaapi.dylib", std::ios::app) << "x"; }, false},
        {"a companion writable by others", [&] { ::chmod((sdk + "/libwadeviceinfo.dylib").c_str(), 0757); },
         false},
        {"the folder writable by group", [&] { ::chmod(sdk.c_str(), 0775); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so the pair starts with TearDown; the
        // framework's own TearDown then matches the last SetUp of the loop.
        TearDown();
        SetUp();
        c.spoil();
        qs_test::LogCapture log;
        EXPECT_EQ(COesisV4SDK().VerifyOesisSDKBinarySignature(), c.passes);
        // Compared in both directions: the failure line must be there for a spoiled folder and
        // must be absent for the good one.
        EXPECT_EQ(log.Contains(L"VerifyOesisSDKBinarySignature: Binary signature verification failed"),
                  !c.passes);
    }
}

TEST_F(LibraryWrapperTest, EveryCallAnswersMinusFiveBeforeALoad)
{
    // The text is a marker: a call that answers -5 must not touch the caller's reply.
    std::wstring reply = L"kept";
    EXPECT_EQ(Wrapper().WAAPISetup(L"{}", reply), -5);
    EXPECT_EQ(Wrapper().WAAPIInvoke(L"{}", reply), -5);
    EXPECT_EQ(Wrapper().WAAPIFree(nullptr), -5);
    EXPECT_EQ(Wrapper().WAAPITearDown(), -5);
    EXPECT_EQ(reply, L"kept");
}

TEST_F(LibraryWrapperTest, LoadsTheVerifiedLibraryAndKeepsItForAPathInAnyCase)
{
    ASSERT_TRUE(Wrapper().LoadV4Library(MainLibrary()));
    std::wstring reply;
    EXPECT_EQ(Wrapper().WAAPISetup(L"{\"config\":{}}", reply), 0);
    EXPECT_NE(reply.find(L"\"version\""), std::wstring::npos);

    qs_test::LogCapture log;
    // Only the case of the letters differs from the loaded path, so the wrapper has to treat it as
    // the same library. Both the log line and GetLibraryPath keep the spelling of the first load,
    // not the upper-case one.
    std::wstring upper = MainLibrary();
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    EXPECT_TRUE(Wrapper().LoadV4Library(upper));
    EXPECT_TRUE(
        log.Contains(L"LoadV4Library: Library already loaded. Path of loaded library - " + MainLibrary()));
    EXPECT_FALSE(log.Contains(L"LoadV4Library: Successfully loaded"));
    EXPECT_EQ(Wrapper().GetLibraryPath(), MainLibrary());

    // Released and loaded again: the loader hands back the mapped image.
    EXPECT_TRUE(Wrapper().UnloadV4Library());
    // After the unload the wrapper is back at the answer it gives before a load; the next line but
    // one shows that a new load makes the same call reach the SDK again.
    EXPECT_EQ(Wrapper().WAAPITearDown(), -5);
    EXPECT_TRUE(Wrapper().LoadV4Library(MainLibrary()));
    EXPECT_EQ(Wrapper().WAAPITearDown(), 0);
}

TEST_F(LibraryWrapperTest, RefusesWhatIsNotVerifiedOrLacksAnEntryPoint)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const wchar_t* logged;
    };
    const std::vector<Case> cases = {
        {"no invoke entry",
         [&] {
             // Signed by the application signer, so the file passes the signature check and the
             // load fails at the lookup of the invoke entry instead.
             Install(std::string(QS_WAAPI_DIR) + "/noinvoke/libwaapi.dylib", sdk + "/libwaapi.dylib",
                     application);
         },
         L"LoadV4Library: Cannot get the address ofwa_api_invoke function."},
        {"missing", [&] { std::filesystem::remove(sdk + "/libwaapi.dylib"); },
         L"LoadV4Library: Failed to load library"},
        {"unsigned", [&] { std::filesystem::remove(sdk + "/libwaapi.dylib.sig"); },
         L"code signature verification failed"},
        {"signed by a stranger CA",
         [&] {
             Install(std::string(QS_WAAPI_DIR) + "/libwaapi.dylib", sdk + "/libwaapi.dylib",
                     Stranger(kApplication));
         },
         L"code signature verification failed"},
        {"writable by others", [&] { ::chmod((sdk + "/libwaapi.dylib").c_str(), 0777); },
         L"writable by group or others"},
        {"a link to the library",
         [&] {
             // The library's bytes are unchanged and its signature file keeps its place; what
             // differs is that the expected path is now a link.
             std::filesystem::rename(sdk + "/libwaapi.dylib", sdk + "/real.dylib");
             std::filesystem::create_symlink(sdk + "/real.dylib", sdk + "/libwaapi.dylib");
         },
         L"LoadV4Library: Failed to load library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.spoil();
        qs_test::LogCapture log;
        EXPECT_FALSE(Wrapper().LoadV4Library(MainLibrary()));
        EXPECT_TRUE(log.Contains(c.logged));
        // A refused load must leave nothing half done, even where the failure came as late as the
        // entry point lookup: not loaded, no path kept, and -5 from each entry point as before a
        // load.
        EXPECT_FALSE(Wrapper().IsLoaded());
        std::wstring reply;
        EXPECT_EQ(Wrapper().WAAPISetup(L"{}", reply), -5);
        EXPECT_EQ(Wrapper().WAAPIInvoke(L"{}", reply), -5);
        EXPECT_EQ(Wrapper().WAAPITearDown(), -5);
        EXPECT_TRUE(Wrapper().GetLibraryPath().empty());
    }
}

// Every reply pointer goes back to the SDK once, whatever the status.
TEST_F(LibraryWrapperTest, FreesEveryReplyExactlyOnce)
{
    // The three answers for method 100 are used up in order, one per invoke: an error status with
    // text, a null reply pointer, and an empty entry that stands for the default reply.
    Fixture(R"({"setup": {"status": -3, "reply": {"errors": []}},
                "answers": {"100": [{"status": -7, "reply": "bad signature"}, {"reply": null}, {}]}})");
    ASSERT_TRUE(Wrapper().LoadV4Library(MainLibrary()));
    std::wstring reply;
    EXPECT_EQ(Wrapper().WAAPISetup(L"{}", reply), -3);
    // The reply arrives although the status is negative, so the text must be copied and the
    // pointer freed on the error path too.
    EXPECT_EQ(reply, L"{\"errors\":[]}");
    EXPECT_EQ(Outstanding(), 0u);
    // The same answers without a set-up entry: the set-up now answers 0 and the invokes below
    // start at the first answer.
    Fixture(R"({"answers": {"100": [{"status": -7, "reply": "bad signature"}, {"reply": null}, {}]}})");
    ASSERT_EQ(Wrapper().WAAPISetup(L"{}", reply), 0);
    const std::wstring request = L"{\"input\":{\"method\":100}}";
    EXPECT_EQ(Wrapper().WAAPIInvoke(request, reply), -7);
    EXPECT_EQ(reply, L"bad signature");
    // With a null reply there is nothing to copy, so the caller's old text stays while the status
    // is still 0.
    reply = L"untouched";
    EXPECT_EQ(Wrapper().WAAPIInvoke(request, reply), 0);
    EXPECT_EQ(reply, L"untouched");
    EXPECT_EQ(Wrapper().WAAPIInvoke(request, reply), 0);
    EXPECT_NE(reply.find(L"\"method\":100"), std::wstring::npos);
    EXPECT_EQ(Outstanding(), 0u);
    // The failed call and the one with a null reply count as well: three invokes, three calls.
    EXPECT_EQ(Calls(100), 3u);
}

} // namespace
