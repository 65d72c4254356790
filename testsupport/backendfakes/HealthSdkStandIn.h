// The SDK stand-in library, as the adapter loads it, with a fixture document
// of the health fixture machine's products: one in each of categories 1, 3,
// 5, 7, 12 and 14, with definitions, real-time protection, a missing patch,
// one unencrypted location and two running guests; the host not virtual.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qs_test {

inline const char* const kHealthSdkFixture = R"({
 "os": {"os_name": "macOS", "os_version": "14.1", "computer_type": "Laptop"},
 "host": {"is_virtual": false},
 "products": [
  {"signature": 11, "sig_name": "Peer Share", "product": {"id": 11, "name": "Peer Share"},
   "vendor": {"id": 1011, "name": "Peer Share Inc."}, "categories": [1], "version": "1.0", "running": true},
  {"signature": 13, "sig_name": "Disk Guard", "product": {"id": 13, "name": "Disk Guard"},
   "vendor": {"id": 1013, "name": "Disk Guard Inc."}, "categories": [3], "version": "1.0",
   "encryption": {"fully_encrypted": false, "encryption_active": true, "locations": [
    {"path": "/", "type": "PHYSICAL", "state": "ENCRYPTED"},
    {"path": "/data", "type": "PHYSICAL", "state": "UNENCRYPTED"}]}},
  {"signature": 15, "sig_name": "Virus Guard", "product": {"id": 15, "name": "Virus Guard"},
   "vendor": {"id": 1015, "name": "Virus Guard Inc."}, "categories": [5], "version": "1.0",
   "definitions": [{"name": "Main", "version": "2023.11.14", "engine_version": "1.2.3",
                    "source_time": "1699900000"}],
   "rtp": true, "last_scan": "1699950000"},
  {"signature": 17, "sig_name": "Wall Keeper", "product": {"id": 17, "name": "Wall Keeper"},
   "vendor": {"id": 1017, "name": "Wall Keeper Inc."}, "categories": [7], "version": "1.0", "enabled": false},
  {"signature": 22, "sig_name": "Patch Agent", "product": {"id": 22, "name": "Patch Agent"},
   "vendor": {"id": 1022, "name": "Patch Agent Inc."}, "categories": [12], "version": "1.0", "enabled": true,
   "patches": [{"kb_id": "KB2023004", "title": "Security Update 2023-004", "severity": "Important",
                "product": "macOS"}]},
  {"signature": 24, "sig_name": "Hyper Box", "product": {"id": 24, "name": "Hyper Box"},
   "vendor": {"id": 1024, "name": "Hyper Box Inc."}, "categories": [14], "version": "1.0",
   "hypervisor_type": 2,
   "vms": [{"vm_id": "Build Guest id", "vm_name": "Build Guest", "vm_path": "/vms/Build Guest", "state": "running"},
           {"vm_id": "Test Guest id", "vm_name": "Test Guest", "vm_path": "/vms/Test Guest", "state": "running"}]}
 ]
})";

// Copies the five signed stand-in files of folder from into the SDK folder
// under root and writes the fixture beside them; the folders are 0755, as
// the adapter's signature check wants them.
inline void InstallHealthSdkStandIn(const std::string& root, const std::string& from)
{
    const std::string sdk = root + "/Library/Application Support/QuillgateSentrel";
    std::filesystem::create_directories(sdk);
    for (const std::string& folder : {root, root + "/Library", root + "/Library/Application Support", sdk})
        ::chmod(folder.c_str(), 0755);
    for (const char* name : {"libwaapi.dylib", "libwadeviceinfo.dylib", "libwalocal.dylib",
                             "libwaresource.dylib", "libwautils.dylib"})
        for (const std::string suffix : {"", ".sig"})
            std::filesystem::copy_file(from + "/" + name + suffix, sdk + "/" + name + suffix,
                                       std::filesystem::copy_options::overwrite_existing);
    std::ofstream(sdk + "/waapi-fixture.json", std::ios::trunc) << kHealthSdkFixture;
}

} // namespace qs_test
