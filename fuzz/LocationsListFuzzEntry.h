// Entry function of the location list fuzz target: one value through the
// disk-encryption class's location list reader, walking the items. The
// libFuzzer target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"

namespace qs_fuzz {

inline int FuzzLocationsList(const uint8_t* data, size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    std::list<std::wstring> items;
    const HRESULT result = CDiskEncryptionV4HealthClassInfoFactory::ParseLocationsList(value, items);
    volatile size_t sink = static_cast<size_t>(result);
    for (const std::wstring& item : items)
        sink = sink + item.size();
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
