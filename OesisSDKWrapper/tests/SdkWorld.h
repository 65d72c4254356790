// A scratch root with the SDK stand-in's five libraries in its SDK folder,
// signed by a throw-away maker CA, and the stand-in's fixture beside them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Settings/Settings.h"
#include "testsupport/SigningFixture.h"

namespace qs_test {

inline const char* const kSdkLibraries[] = {"libwaapi.dylib", "libwadeviceinfo.dylib", "libwalocal.dylib",
                                            "libwaresource.dylib", "libwautils.dylib"};

class SdkWorld : public SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        qs_settings::Set("RootFolder", dir.Path());
        sdk = dir.Path() + "/Library/Application Support/QuillgateSentrel";
        std::filesystem::create_directories(sdk);
        for (const std::string& folder :
             {dir.Path() + "/Library", dir.Path() + "/Library/Application Support", sdk})
            ::chmod(folder.c_str(), 0755);
        for (const char* name : kSdkLibraries)
            Install(std::string(QS_WAAPI_DIR) + "/" + name, sdk + "/" + name, application);
        Fixture("{}");
    }
    void TearDown() override
    {
        COesisV4LibraryWrapper::FreeInstance();
        qs_settings::Set("RootFolder", "/");
        SigningFixture::TearDown();
    }

    void Install(const std::string& from, const std::string& to, const TestIdentity& signer)
    {
        // A new file each time: a loaded image must never be written over.
        std::filesystem::remove(to);
        std::filesystem::copy_file(from, to);
        ::chmod(to.c_str(), 0755);
        Sign(to, signer);
    }
    void Fixture(const std::string& json)
    {
        std::ofstream(sdk + "/waapi-fixture.json", std::ios::trunc) << json;
    }
    std::wstring MainLibrary() const
    {
        return StringUtils::convertStringToWideString(sdk + "/libwaapi.dylib");
    }
    // Loads the stand-in and sets it up with the fixture.
    void Start(const std::string& fixture)
    {
        Fixture(fixture);
        ASSERT_TRUE(COesisV4LibraryWrapper::GetInstance()->LoadV4Library(MainLibrary()));
        std::wstring reply;
        ASSERT_EQ(COesisV4LibraryWrapper::GetInstance()->WAAPISetup(L"{\"config\":{}}", reply), 0);
        if (auto reset = StandIn<void (*)()>("waapi_test_reset"))
            reset();
    }
    // The last request the SDK received.
    std::string LastRequest() const
    {
        std::string journal = Journal();
        if (journal.empty())
            return journal;
        journal.pop_back();
        return journal.substr(journal.rfind('\n') + 1);
    }

    // A test-only export of the loaded stand-in.
    template <typename F> F StandIn(const char* name) const
    {
        void* handle = ::dlopen((sdk + "/libwaapi.dylib").c_str(), RTLD_LAZY | RTLD_NOLOAD);
        return handle == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(handle, name));
    }
    std::string Journal() const
    {
        auto journal = StandIn<const char* (*)()>("waapi_test_journal");
        return journal ? journal() : "";
    }
    size_t Outstanding() const
    {
        auto outstanding = StandIn<size_t (*)()>("waapi_test_outstanding");
        return outstanding ? outstanding() : size_t(-1);
    }
    size_t Calls(int method) const
    {
        auto calls = StandIn<size_t (*)(int)>("waapi_test_calls");
        return calls ? calls(method) : size_t(-1);
    }

    std::string sdk;
};

} // namespace qs_test
