/*
 * Checks the text that the SDK's plain records print, with the full string compared so that field
 * order, separators and default values are all fixed. Each table row builds a record inside a
 * lambda and prints it, which lets a row also exercise assignment, Clear or the choice of a status
 * kind before printing. The records need no SDK, and the rows share no state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"

namespace {

// Sets a name besides the categories, so a row can tell whether an operation kept, replaced or
// cleared both.
OesisProductInfo Product(std::initializer_list<int32_t> categories)
{
    OesisProductInfo p;
    p.m_productName = "Shield";
    p.m_categories = categories;
    return p;
}

TEST(SDKTypesTest, RecordsPrintTheirFields)
{
    struct Case {
        const char* name;
        std::function<std::string()> print;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"default product", [] { return OesisProductInfo().ToString(); },
         "Name= Version= Vendor= ProductId=-1 Signature=-1 SignatureName= VendorId=-1 Categories=[]"},
        {"categories 7, 5, 5 as a set",
         [] {
             // Categories print sorted and without repeats: inserting 7, 5 and 5 gives [5,7].
             OesisProductInfo p;
             p.m_categories.insert(7);
             p.m_categories.insert(5);
             p.m_categories.insert(5);
             return p.ToString();
         },
         "Name= Version= Vendor= ProductId=-1 Signature=-1 SignatureName= VendorId=-1 Categories=[5,7]"},
        {"assignment replaces the categories",
         [] {
             // The result must be [1]; a merge of old and new would print [1,5,7].
             OesisProductInfo target = Product({5, 7});
             target = Product({1});
             return target.ToString();
         },
         "Name=Shield Version= Vendor= ProductId=-1 Signature=-1 SignatureName= VendorId=-1 Categories=[1]"},
        {"cleared product",
         [] {
             // Name, category and signature are set first, so the expected text, equal to that of
             // a default product, shows that Clear resets them.
             OesisProductInfo p = Product({3});
             p.m_signature = 9;
             p.Clear();
             return p.ToString();
         },
         "Name= Version= Vendor= ProductId=-1 Signature=-1 SignatureName= VendorId=-1 Categories=[]"},
        {"status of kind 0", [] { return OesisAppStatus().ToString(); }, "Signature=-1 AppStatus=Unkown"},
        {"status of kind 2, running",
         [] {
             // The kind selects which flag is printed and under which label; kind 0, in the row
             // above, prints no flag at all.
             OesisAppStatus s;
             s.m_signature = 42;
             s.m_running = true;
             s.m_statusKind = OesisAppStatus::KIND_RUNNING;
             return s.ToString();
         },
         "Signature=42 RunningStatus=true"},
        {"status of kind 1 and 3",
         [] {
             OesisAppStatus s;
             s.m_statusKind = OesisAppStatus::KIND_ENABLED;
             OesisAppStatus t;
             t.m_scanState = true;
             t.m_statusKind = OesisAppStatus::KIND_SCAN_STATE;
             return s.ToString() + "|" + t.ToString();
         },
         "Signature=-1 EnabledStatus=false|Signature=-1 ScanState=true"},
        {"default operating system", [] { return OesisOSInfo().ToString(); },
         "OSName= OSVersion= OSArchitecture= OSServicePack= OSType=-1 OSId=-1  Detected=0 ComputerType= "
         "OSLanguage="},
        {"no directories", [] { return OesisAppInstallationDirectories().ToString(); },
         "Signature=-1 Main='' DirectoriesList=[]"},
        {"two directories",
         [] {
             // Directories are quoted one by one and joined by a comma and a line feed, so a
             // longer list spreads over several lines.
             OesisAppInstallationDirectories d;
             d.m_signature = 3;
             d.m_mainDirectory = "/applications/shield.app";
             d.m_directories = {"/a", "/b"};
             return d.ToString();
         },
         "Signature=3 Main='/applications/shield.app' DirectoriesList=['/a',\n'/b']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.print(), c.expected);
    }
}

} // namespace
