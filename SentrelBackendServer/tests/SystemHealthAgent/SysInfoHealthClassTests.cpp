#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/SystemHealthAgent/SysInfo/SysInfoHealthClassInfoFactory.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;

namespace {

const std::string kMac("\xa4\x83\xe7\x00\x00\x01", 6);
const std::wstring kHeader = L"\nQuillgate Mac SHV:\r";

CSysInfoHealthClassInfoFactory::Sources Facts(std::string os, std::string mac, int* macReads = nullptr)
{
    CSysInfoHealthClassInfoFactory::Sources sources;
    sources.osName = [os] { return os; };
    sources.macAddress = [mac, macReads] {
        if (macReads != nullptr)
            ++*macReads;
        return mac;
    };
    return sources;
}

std::map<UINT16, std::string> Attributes(const CHealthClassInfo& info)
{
    std::map<UINT16, std::string> out;
    for (const auto& attribute : info.m_applicationMap.at("SystemInfo").m_attributeMap)
        out[attribute.first] = attribute.second.m_strValue;
    return out;
}

} // namespace

TEST(SysInfoHealthClass, ReportsTheSystemNameAndTheHardwareAddressWhenThereIsOne)
{
    struct Case {
        const char* what;
        std::string os;
        std::string mac;
        std::map<UINT16, std::string> attributes;
    } cases[] = {
        {"name and address", "macOS 14.4 23E214", kMac, {{1, "macOS 14.4 23E214"}, {2, kMac}}},
        {"no name", "", kMac, {{1, "Unknown macOS"}, {2, kMac}}},
        {"no address", "Debian GNU/Linux 12.5 6.1.0", "", {{1, "Debian GNU/Linux 12.5 6.1.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSysInfoHealthClassInfoFactory sysInfo(nullptr, Facts(c.os, c.mac));
        sysInfo.setEnableCollectHealth(false); // the class always reports
        CHealthClassInfo info;
        EXPECT_EQ(sysInfo.GetHealth(info), 0);
        EXPECT_EQ(info.m_classId, HEALTH_CLASS_SYSTEM_INFO);
        EXPECT_EQ(info.m_hrStatus, 0);
        EXPECT_TRUE(info.m_bCompare);
        EXPECT_EQ(Attributes(info), c.attributes);
    }
}

TEST(SysInfoHealthClass, AMissingAddressIsReadAgainAtEveryCollectionThroughTheInterfaceList)
{
    qs_test::FakeInterfaceAddresses interfaces;
    interfaces.LinuxLoopback();
    CSysInfoHealthClassInfoFactory::Sources sources;
    sources.osName = [] { return std::string("macOS 14.4"); };
    CSysInfoHealthClassInfoFactory sysInfo(nullptr, sources);
    const int readsAtStart = interfaces.Reads();
    CHealthClassInfo first;
    sysInfo.GetHealth(first);
    EXPECT_EQ(Attributes(first).count(2), 0u);
    EXPECT_EQ(interfaces.Reads(), readsAtStart + 1);

    interfaces.Link("en0", "a4:83:e7:00:00:01");
    CHealthClassInfo second;
    sysInfo.GetHealth(second);
    EXPECT_EQ(Attributes(second).at(2), kMac);
    // Once known, the address is not read again.
    CHealthClassInfo third;
    sysInfo.GetHealth(third);
    EXPECT_EQ(interfaces.Reads(), readsAtStart + 2);
}

TEST(SysInfoHealthClass, VerdictsGiveNoMessageWhenHealthyAndExactlyTwoWhenNot)
{
    const std::wstring notAllowed = L"This Client or Operating System is not allowed by policy.";
    struct Case {
        const char* what;
        HRESULT status;
        bool withApplication;
        const char* notification; // nullptr: attribute absent
        HRESULT result;
        std::list<std::wstring> messages;
    } cases[] = {
        {"healthy", 0, true, "ignored", 0, {}},
        {"server text in other case",
         1,
         true,
         "THIS client or operating system is NOT allowed by policy",
         static_cast<HRESULT>(0x80000008u),
         {kHeader, notAllowed + L"\r"}},
        {"server text with a period is shown as sent",
         1,
         true,
         "this client or operating system is not allowed by policy.",
         static_cast<HRESULT>(0x80000008u),
         {kHeader, L"this client or operating system is not allowed by policy.\r"}},
        {"other text",
         1,
         true,
         "Upgrade to 14.5 please",
         static_cast<HRESULT>(0x80000008u),
         {kHeader, L"Upgrade to 14.5 please\r"}},
        {"no notification",
         1,
         true,
         nullptr,
         static_cast<HRESULT>(0x80000008u),
         {kHeader, L"Internal Error - Missing SystemInfo Notification Message.\r"}},
        {"no application",
         1,
         false,
         nullptr,
         static_cast<HRESULT>(0x80000008u),
         {kHeader, L"Internal Error - Missing SystemInfo Application.\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSysInfoHealthClassInfoFactory sysInfo(nullptr, Facts("macOS", kMac));
        CHealthClassInfo info;
        info.m_hrStatus = c.status;
        if (c.withApplication) {
            CApplicationInfo app;
            app.m_strName = "SystemInfo";
            if (c.notification != nullptr)
                app.AddAttribute(CAttribute(NotificationString, c.notification));
            // The server's EnableNotification does not silence this class.
            app.AddAttribute(CAttribute(EnableNotification, std::string(1, '\0')));
            info.AddApplication(app);
        }
        CShaMessages messages;
        qs_test::RecordingRemediationHandler handler;
        EXPECT_EQ(sysInfo.ProcessHealthResponse(info, 1, TRUE, messages, handler), c.result);
        EXPECT_EQ(messages.GetMessageList(), c.messages);
        EXPECT_TRUE(handler.Calls().empty());
        Json::Value expected;
        expected["system"]["apt"] = c.status == 0 ? "HEALTHY" : "UNHEALTHY";
        if (c.status != 0)
            expected["system"]["failed_checks"]["os"] = "not_allowed";
        EXPECT_EQ(sysInfo.getLastHealthCheckResult(), expected);
        EXPECT_TRUE(sysInfo.getLastAutoRemediationResult().isNull());
    }
}
