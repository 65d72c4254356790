#include "platform/CoreFoundation/CFData.h"

#include <string>

#include "platform/CoreFoundation/CFInternal.h"

namespace {

struct DataImpl final : QSCFData {
    explicit DataImpl(std::string b) : bytes(std::move(b)) {}
    bool Equals(const QSCFObject& other) const override
    {
        return bytes == static_cast<const DataImpl&>(other).bytes;
    }
    CFHashCode Hash() const override { return std::hash<std::string>()(bytes); }
    const std::string bytes;
};

const DataImpl* Impl(CFDataRef data)
{
    return static_cast<const DataImpl*>(data);
}

} // namespace

namespace qs_platform {
namespace cf {
CFDataRef MakeData(std::string bytes)
{
    return new DataImpl(std::move(bytes));
}
} // namespace cf
} // namespace qs_platform

CFTypeID CFDataGetTypeID()
{
    return kQSCFTypeData;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (bytes == nullptr && length != 0)) {
        return nullptr;
    }
    if (length == 0) {
        return qs_platform::cf::MakeData(std::string());
    }
    return qs_platform::cf::MakeData(std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
}

CFIndex CFDataGetLength(CFDataRef data)
{
    return data == nullptr ? 0 : CFIndex(Impl(data)->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    return data == nullptr ? nullptr : reinterpret_cast<const UInt8*>(Impl(data)->bytes.data());
}
