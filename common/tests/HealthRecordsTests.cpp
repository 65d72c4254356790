#include <gtest/gtest.h>

#include "common/SoHFactory/HealthRecords.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;

namespace {

CAttribute Attr(uint16_t id, const std::string& value, bool compare = true)
{
    CAttribute a(id, value);
    a.m_bCompare = compare;
    return a;
}

CApplicationInfo App(const std::string& name, std::initializer_list<CAttribute> attrs, HRESULT status = 0)
{
    CApplicationInfo app;
    app.m_strName = name;
    app.m_hrStatus = status;
    for (const auto& a : attrs)
        app.AddAttribute(a);
    return app;
}

CHealthClassInfo Class(tagHealthClassType id, std::initializer_list<CApplicationInfo> apps,
                       bool compare = true, HRESULT status = 0)
{
    CHealthClassInfo info;
    info.m_classId = id;
    info.m_bCompare = compare;
    info.m_hrStatus = status;
    for (const auto& a : apps)
        info.AddApplication(a);
    return info;
}

CHealthReq Req(std::initializer_list<CHealthClassInfo> classes)
{
    CHealthReq r;
    r.m_uiSystemHealthId = 0x635302;
    r.m_strProductName = "DAZA";
    r.m_uiProductVersion = 0x01000000;
    r.m_ucSoHVersion = 1;
    for (const auto& c : classes)
        r.AddHealthClass(c);
    return r;
}

} // namespace

TEST(HealthClassNames, TableAndUnknown)
{
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {0, L"SystemInfo"},
        {1, L"Services"},
        {2, L"Firewall"},
        {3, L"AntiVirus"},
        {4, L"AntiSpyware"},
        {5, L"P2P"},
        {6, L"Processes"},
        {10, L"RegistryKeys"},
        {11, L"PatchManagement"},
        {12, L"Hotfixes"},
        {13, L"USBDevices"},
        {14, L"VirtualMachines"},
        {15, L"NetworkConnections"},
        {16, L"DiskEncryption"},
        {17, L"InstalledApplications"},
        {18, L"FileCheck"},
        {19, L"CustomScript"},
        {7, L"Unknown"},
        {8, L"Unknown"},
        {9, L"Unknown"},
        {20, L"Unknown"},
        {0xFFFFFFFFu, L"Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetVelmarHealthClassName(c.first), c.second) << c.first;
    EXPECT_EQ(std::wstring(VirtualMachineHealthClassName), L"VirtualMachines");
}

TEST(HealthClassNames, HealthStatesAndHostMachineTypes)
{
    EXPECT_STREQ(GetHealthStateName(NOTSET), "NOTSET");
    EXPECT_STREQ(GetHealthStateName(HEALTHY), "HEALTHY");
    EXPECT_STREQ(GetHealthStateName(PENDING), "PENDING");
    EXPECT_STREQ(GetHealthStateName(QUARANTINE), "QUARANTINE");
    EXPECT_STREQ(GetHealthStateName(4), "Unknown");
    EXPECT_STREQ(GetHealthStateName(-1, "UNKNOWN"), "UNKNOWN");
    EXPECT_STREQ(HostMachineTypeDesktop, "Desktop");
    EXPECT_STREQ(HostMachineTypeLaptop, "Laptop");
    EXPECT_STREQ(HostMachineTypeVirtualMachine, "VirtualMachine");
    EXPECT_STREQ(HostMachineTypeServer, "Server");
    EXPECT_STREQ(HostMachineTypeOther, "Other");
    EXPECT_STREQ(HostMachineTypeUnknown, "Unknown");
}

TEST(HealthRecords, Defaults)
{
    CAttribute a;
    EXPECT_EQ(a.m_usId, 0);
    EXPECT_EQ(a.m_usLength, 0);
    EXPECT_TRUE(a.m_bCompare);
    CHealthClassInfo c;
    EXPECT_FALSE(c.m_bCompare);
    EXPECT_EQ(c.m_classId, 0u);
    EXPECT_EQ(static_cast<uint32_t>(c.m_hrStatus), 0xC0FF0001u);
}

TEST(HealthRecords, TextForms)
{
    EXPECT_EQ(Attr(7, "ab").toString(), "[Id=7, Length=2, Value=ab(0x6162)]");
    // The readable part stops at the first zero byte; the hex part shows all.
    EXPECT_EQ(Attr(1, std::string("a\0b", 3)).toString(), "[Id=1, Length=3, Value=a(0x610062)]");
    EXPECT_EQ(App("x", {}).toString(), "[Name=x, Status=0(0x0), Attributes=[]]");
    EXPECT_EQ(App("y", {Attr(1, "a"), Attr(2, "")}, static_cast<HRESULT>(0x80000008u)).toString(),
              "[Name=y, Status=-2147483640(0x80000008), Attributes=[[Id=1, Length=1, Value=a(0x61)], "
              "[Id=2, Length=0, Value=(0x)], ]]");
    CHealthClassInfo c = Class(HEALTH_CLASS_PROCESSES, {App("x", {})}, true, 5);
    c.m_complianceCodes.emplace(5, 5);
    c.m_complianceCodes.emplace(-1, 0x1f);
    EXPECT_EQ(c.toString(), "[HealthClassId=6, HealthClassStatus=5(0x5), ComplianceCodes=[1f, 5, ], "
                            "Applications=[[Name=x, Status=0(0x0), Attributes=[]], ]]");
}

// The compare flags: the left attribute's flag, both attribute flags, and the
// right class record's flag.
TEST(HealthRecords, CompareFlagMatrix)
{
    struct Case {
        bool leftAttr, rightAttr, rightClass;
        bool differentValue;
        bool equal;
    } cases[] = {
        {true, true, true, true, false},
        {false, true, true, true, true},  // left flag off: equal whatever the content
        {true, false, true, true, false}, // only the right flag off: still compared
        {false, false, true, true, true}, // neither: not compared, logged
        {true, true, false, true, true},  // right class not compared
        {true, true, true, false, true},
    };
    for (const auto& c : cases) {
        CHealthReq left = Req({Class(HEALTH_CLASS_PROCESSES, {App("p", {Attr(1, "a", c.leftAttr)})})});
        CHealthReq right =
            Req({Class(HEALTH_CLASS_PROCESSES,
                       {App("p", {Attr(1, c.differentValue ? "b" : "a", c.rightAttr)})}, c.rightClass)});
        EXPECT_EQ(left == right, c.equal) << c.leftAttr << c.rightAttr << c.rightClass << c.differentValue;
        EXPECT_EQ(left != right, !c.equal);
    }
}

TEST(HealthRecords, ComparisonLogsThroughTheComparingClass)
{
    qs_test::LogCapture logs;
    CHealthReq left = Req({Class(HEALTH_CLASS_PROCESSES, {App("p", {Attr(1, "a")})})});
    CHealthReq right = Req({Class(HEALTH_CLASS_PROCESSES, {App("p", {Attr(1, "b")})})});
    EXPECT_FALSE(left == right);
    bool sawAttr = false, sawApp = false, sawClass = false;
    for (const auto& line : logs.Lines()) {
        EXPECT_EQ(line.level, LogLevel::Info);
        if (line.message == L"operator==: Attribute Value (Id 1) mismatch")
            sawAttr = line.logger == "Common.Attribute";
        if (line.message == L"operator==: App Name p - Attribute (Id 1) mismatch.")
            sawApp = line.logger == "Common.ApplicationInfo";
        if (line.message == L"operator==: Health Class Id 6 - App Name p mismatch.")
            sawClass = line.logger == "Common.HealthClassInfo";
    }
    EXPECT_TRUE(sawAttr && sawApp && sawClass);
    EXPECT_TRUE(logs.Contains(L"operator==: this  - [Id=1, Length=1, Value=a(0x61)]"));
    EXPECT_TRUE(logs.Contains(L"operator==: Other - [Id=1, Length=1, Value=b(0x62)]"));

    logs.Clear();
    CHealthReq l2 = Req({Class(HEALTH_CLASS_PROCESSES, {App("p", {Attr(1, "a", false)})})});
    CHealthReq r2 = Req({Class(HEALTH_CLASS_PROCESSES, {App("p", {Attr(1, "b", false)})})});
    EXPECT_TRUE(l2 == r2);
    EXPECT_TRUE(logs.Contains(
        L"operator==: Not comparing App Name p - Attribute (Id 1) and (Id 1). Compare flag is false."));
}

TEST(HealthRecords, RequestHeaderMismatches)
{
    struct Case {
        void (*change)(CHealthReq&);
        const wchar_t* log;
    } cases[] = {
        {[](CHealthReq& r) { r.m_uiSystemHealthId = 7; },
         L"operator==: System Health Id mismatch - 6509314, 7"},
        {[](CHealthReq& r) { r.m_strProductName = "X"; }, L"operator==: Product Name mismatch - DAZA, X"},
        {[](CHealthReq& r) { r.m_uiProductVersion = 2; },
         L"operator==: Product Version mismatch - 16777216, 2"},
        {[](CHealthReq& r) { r.m_ucSoHVersion = 2; }, L"operator==: Version mismatch - 1, 2"},
        {[](CHealthReq& r) { r.AddHealthClass(Class(HEALTH_CLASS_FIREWALL, {})); },
         L"operator==: HealthClassInfoMap Size mismatch - 1, 2"},
        {[](CHealthReq& r) {
             r.m_healthClassMap.clear();
             r.AddHealthClass(Class(HEALTH_CLASS_FIREWALL, {}));
         },
         L"operator==: HealthClassInfo (Id 6) not present in other."},
    };
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        CHealthReq left = Req({Class(HEALTH_CLASS_PROCESSES, {App("p", {})})});
        CHealthReq right = left;
        c.change(right);
        EXPECT_FALSE(left == right);
        EXPECT_TRUE(logs.Contains(c.log));
    }
}

TEST(HealthRecords, RightClassNotComparedStillNeedsSameClassIds)
{
    CHealthReq left = Req({Class(HEALTH_CLASS_PROCESSES, {App("a", {Attr(1, "x")})})});
    CHealthReq right = Req({Class(HEALTH_CLASS_PROCESSES, {App("b", {}), App("c", {})}, false, 9)});
    EXPECT_TRUE(left == right);
    CHealthReq other = Req({Class(HEALTH_CLASS_FIREWALL, {App("a", {Attr(1, "x")})}, false)});
    EXPECT_FALSE(left == other);
}

TEST(HealthRecords, ComplianceCodesCompareByValueSequence)
{
    CHealthClassInfo a = Class(HEALTH_CLASS_FIREWALL, {});
    CHealthClassInfo b = a;
    a.m_complianceCodes = {{1, 5}, {2, 6}};
    b.m_complianceCodes = {{10, 5}, {20, 6}};
    EXPECT_TRUE(a == b);
    qs_test::LogCapture logs;
    b.m_complianceCodes = {{1, 5}, {2, 0x1A}};
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(logs.Contains(
        L"operator==: Health Class Id 2 - Compliance Code mismatch. Values - '5, 6, ' and '5, 1a, '."));
    b.m_complianceCodes = {{1, 5}};
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(logs.Contains(L"operator==: Health Class Id 2 Compliance Code Map Size mismatch - 2, 1"));
}

TEST(HealthRecords, ExtraElementFailsTheCountTestFirst)
{
    qs_test::LogCapture logs;
    CHealthClassInfo a = Class(HEALTH_CLASS_FIREWALL, {App("a", {Attr(1, "x")})});
    CHealthClassInfo b = a;
    b.AddApplication(App("b", {}));
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);
    EXPECT_TRUE(logs.Contains(L"operator==: Health Class Id 2 App Map Size mismatch - 1, 2"));
    EXPECT_TRUE(logs.Contains(L"operator==: Health Class Id 2 App Map Size mismatch - 2, 1"));

    CApplicationInfo x = App("a", {Attr(1, "x", false)});
    CApplicationInfo y = x;
    y.AddAttribute(Attr(2, "y", false));
    EXPECT_FALSE(x == y);
    EXPECT_TRUE(logs.Contains(L"operator==: App Name a AttrMap Size mismatch - 1, 2"));
    EXPECT_FALSE(logs.Contains(L"Not comparing"));
}

TEST(HealthRecords, ApplicationAndAttributeMismatches)
{
    struct Case {
        CApplicationInfo left, right;
        const wchar_t* log;
    } cases[] = {
        {App("a", {}), App("b", {}), L"operator==: App Name mismatch - a, b"},
        {App("a", {}, 1), App("a", {}, -2), L"operator==: App Name a Status mismatch - 1, -2"},
        {App("a", {Attr(1, "x")}), App("a", {Attr(2, "x")}),
         L"operator==: App Name a - Attribute (Id 1) not present in other."},
    };
    for (const auto& c : cases) {
        qs_test::LogCapture logs;
        EXPECT_FALSE(c.left == c.right);
        EXPECT_TRUE(logs.Contains(c.log));
    }
    qs_test::LogCapture logs;
    CAttribute l = Attr(1, "ab");
    CAttribute r = l;
    r.m_usLength = 3;
    EXPECT_FALSE(l == r);
    EXPECT_TRUE(logs.Contains(L"operator==: Attribute Length (Id 1) mismatch"));
    r = Attr(2, "ab");
    EXPECT_FALSE(l == r);
    EXPECT_TRUE(logs.Contains(L"operator==: Attribute Id mismatch - 1, 2"));
}

// A value that its 16-bit length field cannot hold is refused, never kept
// with a wrapped length.
TEST(HealthRecords, AttributeValuesPast65535BytesAreRefused)
{
    const struct {
        size_t size;
        bool kept;
    } cases[] = {{0, true}, {65535, true}, {65536, false}, {65536 + 3, false}, {200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        qs_test::LogCapture logs;
        const CAttribute a(9, std::string(c.size, 'v'));
        EXPECT_EQ(a.m_usId, 9);
        EXPECT_EQ(a.m_strValue.size(), c.kept ? c.size : 0);
        EXPECT_EQ(a.m_usLength, c.kept ? c.size : 0);
        EXPECT_EQ(logs.Contains(L"CAttribute: Value of Attribute Id 9 has " + std::to_wstring(c.size) +
                                L" bytes, more than 65535; left empty"),
                  !c.kept);
    }
}

TEST(HealthRecords, ClearKeepsIdentifyingFields)
{
    CHealthClassInfo c = Class(HEALTH_CLASS_USB_DEVICES, {App("a", {Attr(1, "x")}), App("b", {})}, true, 5);
    c.clear();
    EXPECT_TRUE(c.m_applicationMap.empty());
    EXPECT_TRUE(c.m_bCompare);
    CHealthClassInfo fresh = Class(HEALTH_CLASS_USB_DEVICES, {}, true, 5);
    EXPECT_TRUE(c == fresh);

    CApplicationInfo app = App("n", {Attr(1, "x")}, 3);
    app.clear();
    EXPECT_EQ(app.m_strName, "n");
    EXPECT_EQ(app.m_hrStatus, 3);
    EXPECT_TRUE(app.m_attributeMap.empty());

    CAttribute attr = Attr(4, "xyz", false);
    attr.clear();
    EXPECT_EQ(attr.m_usId, 4);
    EXPECT_EQ(attr.m_usLength, 3);
    EXPECT_FALSE(attr.m_bCompare);
    EXPECT_TRUE(attr.m_strValue.empty());

    CHealthRes res;
    res.m_uiSystemHealthId = 9;
    res.m_strProductName = "p";
    res.m_ucSoHVersion = 2;
    res.m_strQuarantineMessage = "q";
    res.AddHealthClass(Class(HEALTH_CLASS_FIREWALL, {App("a", {})}));
    res.clear();
    EXPECT_TRUE(res.m_healthClassMap.empty());
    EXPECT_EQ(res.m_uiSystemHealthId, 9u);
    EXPECT_EQ(res.m_strProductName, "p");
    EXPECT_EQ(res.m_ucSoHVersion, 2);
}
