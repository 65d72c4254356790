#include "platform/CoreFoundation/CFDate.h"

#include <functional>

namespace {

struct DateImpl final : QSCFDate {
    explicit DateImpl(CFAbsoluteTime t) : at(t) {}
    bool Equals(const QSCFObject& other) const override
    {
        return at == static_cast<const DateImpl&>(other).at;
    }
    CFHashCode Hash() const override { return std::hash<double>()(at); }
    const CFAbsoluteTime at;
};

} // namespace

CFTypeID CFDateGetTypeID()
{
    return kQSCFTypeDate;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at)
{
    return new DateImpl(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date)
{
    return date == nullptr ? 0.0 : static_cast<const DateImpl*>(date)->at;
}
