// links: Tavio
// The gateway document reader on documents of 10 and of 1000 controllers and
// IPsec maps (limit: the cost per element at 1000 within 2 times that at 10),
// and saving plus loading a store of 100 profiles against writing and reading
// back the same root dictionary as a bare property list, through the same
// atomic file write and bounded read (limit: within 2 times).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

void WriteLogMessage(int level, const char* text)
{
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
}

namespace {

std::string Document(const std::string& name, int elements)
{
    std::string doc =
        "<tavio_profile><name>" + name + "</name><num_controllers>" + std::to_string(elements) +
        "</num_controllers><num_auth_profiles>2</num_auth_profiles><auth_profiles>"
        "<auth_profile><name>staff</name></auth_profile><auth_profile><name>guest</name>"
        "</auth_profile></auth_profiles><login><tavio_save_passwords>1</tavio_save_passwords>"
        "</login><ike><hash>SHA</hash><psk_encrypted>00112233</psk_encrypted></ike><controllers>";
    for (int i = 0; i < elements; ++i)
        doc += "<controller><address>gw" + std::to_string(i) + ".example.com</address><internal_ip>10.0." +
               std::to_string(i / 250) + "." + std::to_string(i % 250) +
               "</internal_ip><description>Gateway"
               "</description></controller>";
    doc += "</controllers>";
    for (int i = 0; i < elements; ++i)
        doc += "<ipsec><mapname>map" + std::to_string(i) +
               "</mapname><num_transforms>2</num_transforms><transform_sets><transform_set><name>a</name>"
               "<encryption>esp-aes256</encryption></transform_set><transform_set><name>b</name>"
               "</transform_set></transform_sets></ipsec>";
    return doc + "</tavio_profile>";
}

// Items: controllers plus IPsec maps.
void BM_GatewayDocument(benchmark::State& state)
{
    const int elements = int(state.range(0));
    const std::string doc = Document("Corp", elements);
    for (auto _ : state) {
        Tavio::TavioProfilePtr profile = Tavio::TavioProfile::initWithConfigData(doc);
        if (profile->controllers().size() != size_t(elements)) {
            state.SkipWithError("wrong controller count");
            break;
        }
        benchmark::DoNotOptimize(profile);
    }
    state.SetItemsProcessed(state.iterations() * 2 * elements);
}
BENCHMARK(BM_GatewayDocument)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A scratch folder, removed at the end, holding a store of 100 profiles.
struct StoreFixture {
    std::string folder = MakeFolder();
    std::string path = folder + "/korvelnetworks.plist";
    static std::string MakeFolder()
    {
        char name[] = "/tmp/profile_store_bench.XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return name;
    }
    ~StoreFixture() { std::filesystem::remove_all(folder); }
    StoreFixture()
    {
        Tavio::TavioProfileManager manager(path);
        for (int i = 0; i < 100; ++i) {
            Tavio::TavioProfilePtr profile =
                Tavio::TavioProfile::initWithConfigData(Document("P" + std::to_string(i), 3));
            profile->setUserName("user" + std::to_string(i));
            profile->setPassword("password" + std::to_string(i));
            manager.addTavioProfile(profile);
        }
        manager.setDefaultProfile(manager.tavioProfiles().front());
        manager.saveProfilesToConfigStore();
    }
};

void BM_SaveAndLoadStore(benchmark::State& state)
{
    StoreFixture fixture;
    Tavio::TavioProfileManager manager(fixture.path);
    manager.loadProfilesFromConfigStore();
    for (auto _ : state) {
        if (!manager.saveProfilesToConfigStore()) {
            state.SkipWithError("save failed");
            break;
        }
        Tavio::TavioProfileManager loaded(fixture.path);
        if (!loaded.loadProfilesFromConfigStore() || loaded.tavioProfiles().size() != 100) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_SaveAndLoadStore)->Unit(benchmark::kMillisecond);

void BM_BarePropertyList(benchmark::State& state)
{
    StoreFixture fixture;
    std::string bytes;
    qs_posix::ReadFileBounded(fixture.path, 1u << 24, bytes);
    CFDataRef stored =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFDictionaryRef root = CFQCFDictionaryFromCFData(stored);
    CFRelease(stored);
    const std::string path = fixture.folder + "/bare.plist";
    for (auto _ : state) {
        CFDataRef data = CFQCFDataFromCFDictionary(root);
        const std::string_view text(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                    size_t(CFDataGetLength(data)));
        qs_posix::WriteFileAtomic(path, text);
        CFRelease(data);
        std::string again;
        qs_posix::ReadFileBounded(path, 1u << 24, again);
        CFDataRef read =
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(again.data()), CFIndex(again.size()));
        CFDictionaryRef parsed = CFQCFDictionaryFromCFData(read);
        benchmark::DoNotOptimize(parsed);
        CFRelease(parsed);
        CFRelease(read);
    }
    CFRelease(root);
}
BENCHMARK(BM_BarePropertyList)->Unit(benchmark::kMillisecond);

} // namespace
