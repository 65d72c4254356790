#include "platform/CoreFoundation/CFNotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Notifications/NotificationBus.h"

using qs_platform::cf::Owned;
namespace notify = qs_platform::notify;

namespace {

// ---- User info codec ----
// Each value: one tag byte, then 'S' string and 'D' data: 4-byte big-endian
// length and bytes; 'N' number: its type (1 byte) and 8 bytes (a signed
// integer or the bits of a double, big-endian); 'A' array: count, values;
// 'M' dictionary: count, then key and value of each pair.

const int kMaxNesting = 16;

void PutU32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

void PutU64(std::string& out, uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

bool Encode(CFTypeRef value, std::string& out, int depth)
{
    if (value == nullptr || depth > kMaxNesting)
        return false;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        const std::string text = qs_platform::cf::StringUtf8(static_cast<CFStringRef>(value));
        out.push_back('S');
        PutU32(out, static_cast<uint32_t>(text.size()));
        out += text;
        return true;
    }
    if (type == CFDataGetTypeID()) {
        const CFDataRef data = static_cast<CFDataRef>(value);
        out.push_back('D');
        PutU32(out, static_cast<uint32_t>(CFDataGetLength(data)));
        out.append(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
        return true;
    }
    if (type == CFNumberGetTypeID()) {
        const CFNumberRef number = static_cast<CFNumberRef>(value);
        out.push_back('N');
        out.push_back(static_cast<char>(CFNumberGetType(number)));
        uint64_t bits = 0;
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &d);
            std::memcpy(&bits, &d, sizeof bits);
        } else {
            int64_t i = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &i);
            bits = static_cast<uint64_t>(i);
        }
        PutU64(out, bits);
        return true;
    }
    if (type == CFArrayGetTypeID()) {
        const CFArrayRef array = static_cast<CFArrayRef>(value);
        out.push_back('A');
        PutU32(out, static_cast<uint32_t>(CFArrayGetCount(array)));
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            if (!Encode(CFArrayGetValueAtIndex(array, i), out, depth + 1))
                return false;
        return true;
    }
    if (type == CFDictionaryGetTypeID()) {
        const CFDictionaryRef dict = static_cast<CFDictionaryRef>(value);
        const CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(count));
        std::vector<const void*> values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        out.push_back('M');
        PutU32(out, static_cast<uint32_t>(count));
        for (CFIndex i = 0; i < count; ++i) {
            const CFTypeRef key = static_cast<CFTypeRef>(keys[size_t(i)]);
            if (CFGetTypeID(key) != CFStringGetTypeID() || !Encode(key, out, depth + 1) ||
                !Encode(static_cast<CFTypeRef>(values[size_t(i)]), out, depth + 1))
                return false;
        }
        return true;
    }
    return false;
}

class Reader {
public:
    explicit Reader(const std::string& in) : m_in(in) {}
    bool AtEnd() const { return m_pos == m_in.size(); }

    // A new object (one reference), null when the bytes are malformed.
    CFTypeRef Value(int depth)
    {
        if (depth > kMaxNesting || m_pos >= m_in.size())
            return nullptr;
        const char tag = m_in[m_pos++];
        uint32_t n = 0;
        switch (tag) {
        case 'S': {
            std::string bytes;
            if (!Bytes(bytes))
                return nullptr;
            return qs_platform::cf::MakeStringFromUtf8(bytes);
        }
        case 'D': {
            std::string bytes;
            if (!Bytes(bytes))
                return nullptr;
            return qs_platform::cf::MakeData(std::move(bytes));
        }
        case 'N': {
            if (m_in.size() - m_pos < 9)
                return nullptr;
            const CFNumberType type = static_cast<unsigned char>(m_in[m_pos++]);
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | static_cast<unsigned char>(m_in[m_pos++]);
            if (type == kCFNumberFloat32Type || type == kCFNumberFloatType) {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                const float f = static_cast<float>(d);
                return CFNumberCreate(kCFAllocatorDefault, type, &f);
            }
            if (type == kCFNumberFloat64Type || type == kCFNumberDoubleType) {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return CFNumberCreate(kCFAllocatorDefault, type, &d);
            }
            // Integers arrive as 64 bits and are made with the sender's type
            // when they fit it.
            const int64_t i = static_cast<int64_t>(bits);
            Owned<CFNumberRef> wide(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &i));
            unsigned char buf[8];
            if (!CFNumberGetValue(wide.get(), type, buf))
                return nullptr;
            return CFNumberCreate(kCFAllocatorDefault, type, buf);
        }
        case 'A': {
            if (!Count(n))
                return nullptr;
            std::vector<CFTypeRef> items;
            bool ok = true;
            for (uint32_t i = 0; i < n && ok; ++i) {
                CFTypeRef item = Value(depth + 1);
                ok = item != nullptr;
                if (ok)
                    items.push_back(item);
            }
            CFArrayRef array = ok ? CFArrayCreate(kCFAllocatorDefault, items.data(), CFIndex(items.size()),
                                                  &kCFTypeArrayCallBacks)
                                  : nullptr;
            for (CFTypeRef item : items)
                CFRelease(item);
            return array;
        }
        case 'M': {
            if (!Count(n))
                return nullptr;
            CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
                kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            for (uint32_t i = 0; i < n; ++i) {
                Owned<CFTypeRef> key(Value(depth + 1));
                if (!key || CFGetTypeID(key.get()) != CFStringGetTypeID()) {
                    CFRelease(dict);
                    return nullptr;
                }
                Owned<CFTypeRef> value(Value(depth + 1));
                if (!value) {
                    CFRelease(dict);
                    return nullptr;
                }
                CFDictionarySetValue(dict, key.get(), value.get());
            }
            CFDictionaryRef frozen = CFDictionaryCreateCopy(kCFAllocatorDefault, dict);
            CFRelease(dict);
            return frozen;
        }
        default:
            return nullptr;
        }
    }

private:
    bool Count(uint32_t& n)
    {
        if (m_in.size() - m_pos < 4)
            return false;
        n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | static_cast<unsigned char>(m_in[m_pos++]);
        // Every value takes at least one byte, so a count cannot exceed the rest.
        return n <= m_in.size() - m_pos;
    }
    bool Bytes(std::string& out)
    {
        uint32_t n = 0;
        if (!Count(n))
            return false;
        out.assign(m_in, m_pos, n);
        m_pos += n;
        return true;
    }

    const std::string& m_in;
    size_t m_pos = 0;
};

// ---- The center ----

struct Registration {
    const void* observer;
    CFNotificationCallback callback;
    std::string name; // empty with anyName
    bool anyName;
    std::string object; // empty with anyObject
    bool anyObject;
};

thread_local notify::Sender t_sender;

bool ObjectText(const void* object, std::string& text)
{
    if (object == nullptr || CFGetTypeID(static_cast<CFTypeRef>(object)) != CFStringGetTypeID())
        return false;
    text = qs_platform::cf::StringUtf8(static_cast<CFStringRef>(object));
    return true;
}

struct CenterImpl final : QSCFNotificationCenter {
    void Add(const Registration& r)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (Registration& existing : registrations) {
                if (existing.observer == r.observer && existing.anyName == r.anyName &&
                    existing.name == r.name && existing.anyObject == r.anyObject &&
                    existing.object == r.object) {
                    existing.callback = r.callback;
                    return;
                }
            }
            registrations.push_back(r);
        }
        notify::StartReceiving([this](const notify::Message& m, const notify::Sender& s) { Deliver(m, s); });
    }

    // Removes matching registrations; a null name or object matches all.
    void Remove(const void* observer, const std::string* name, const std::string* object)
    {
        std::unique_lock<std::mutex> lock(mutex);
        registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                           [&](const Registration& r) {
                                               return r.observer == observer &&
                                                      (name == nullptr || (!r.anyName && r.name == *name)) &&
                                                      (object == nullptr ||
                                                       (!r.anyObject && r.object == *object));
                                           }),
                            registrations.end());
        if (!notify::IsDeliveryThread())
            idle.wait(lock, [&] { return running != observer; });
    }

    bool IsRegistered(const Registration& r)
    {
        for (const Registration& existing : registrations)
            if (existing.observer == r.observer && existing.callback == r.callback &&
                existing.anyName == r.anyName && existing.name == r.name &&
                existing.anyObject == r.anyObject && existing.object == r.object)
                return true;
        return false;
    }

    void Deliver(const notify::Message& m, const notify::Sender& sender)
    {
        std::vector<Registration> matching;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const Registration& r : registrations)
                if ((r.anyName || r.name == m.name) && (r.anyObject || (m.hasObject && r.object == m.object)))
                    matching.push_back(r);
        }
        if (matching.empty())
            return;
        Owned<CFStringRef> name(qs_platform::cf::MakeStringFromUtf8(m.name));
        Owned<CFStringRef> object(m.hasObject ? qs_platform::cf::MakeStringFromUtf8(m.object) : nullptr);
        CFTypeRef decoded = nullptr;
        if (m.hasUserInfo) {
            decoded = QSCFNotificationCreateUserInfoFromBytes(m.userInfo);
            if (decoded == nullptr) {
                qs_platform::cf::Diagnose("notification " + m.name + " from pid " +
                                          std::to_string(sender.pid) + " dropped: malformed user info");
                return;
            }
        }
        Owned<CFTypeRef> info(decoded);
        if (!name || (m.hasObject && !object)) {
            qs_platform::cf::Diagnose("notification from pid " + std::to_string(sender.pid) +
                                      " dropped: name or object is not UTF-8");
            return;
        }
        t_sender = sender;
        for (const Registration& r : matching) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!IsRegistered(r))
                    continue; // removed meanwhile
                running = r.observer;
            }
            r.callback(this, const_cast<void*>(r.observer), name.get(), object.get(),
                       static_cast<CFDictionaryRef>(info.get()));
            {
                std::lock_guard<std::mutex> lock(mutex);
                running = nullptr;
            }
            idle.notify_all();
        }
        t_sender = notify::Sender();
    }

    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Registration> registrations;
    const void* running = nullptr;
};

CenterImpl* Impl(CFNotificationCenterRef center)
{
    return static_cast<CenterImpl*>(center);
}

} // namespace

CFTypeID CFNotificationCenterGetTypeID()
{
    return kQSCFTypeNotificationCenter;
}

CFNotificationCenterRef CFNotificationCenterGetDistributedCenter()
{
    static CenterImpl* center = new CenterImpl(); // lives as long as the process and its delivery thread
    return center;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior)
{
    if (center == nullptr || callBack == nullptr)
        return;
    Registration r{observer, callBack, std::string(), name == nullptr, std::string(), object == nullptr};
    if (name != nullptr)
        r.name = qs_platform::cf::StringUtf8(name);
    if (object != nullptr && !ObjectText(object, r.object)) {
        qs_platform::cf::Diagnose("distributed notification observers filter by string objects only");
        return;
    }
    Impl(center)->Add(r);
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        CFNotificationName name, const void* object)
{
    if (center == nullptr)
        return;
    std::string nameText;
    std::string objectText;
    if (name != nullptr)
        nameText = qs_platform::cf::StringUtf8(name);
    if (object != nullptr && !ObjectText(object, objectText))
        return;
    Impl(center)->Remove(observer, name != nullptr ? &nameText : nullptr,
                         object != nullptr ? &objectText : nullptr);
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer)
{
    if (center != nullptr)
        Impl(center)->Remove(observer, nullptr, nullptr);
}

void CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterRef center, CFNotificationName name,
                                                     const void* object, CFDictionaryRef userInfo,
                                                     CFOptionFlags)
{
    if (center == nullptr || name == nullptr)
        return;
    notify::Message m;
    m.name = qs_platform::cf::StringUtf8(name);
    if (object != nullptr) {
        if (!ObjectText(object, m.object)) {
            qs_platform::cf::Diagnose("notification " + m.name + " not posted: its object is not a string");
            return;
        }
        m.hasObject = true;
    }
    if (userInfo != nullptr) {
        std::string encoded;
        if (Encode(userInfo, encoded, 0)) {
            m.hasUserInfo = true;
            m.userInfo = std::move(encoded);
        } else {
            qs_platform::cf::Diagnose("notification " + m.name +
                                      " posted without user info: it holds a value that cannot travel");
        }
    }
    notify::Post(m);
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void* object, CFDictionaryRef userInfo,
                                          Boolean deliverImmediately)
{
    CFNotificationCenterPostNotificationWithOptions(
        center, name, object, userInfo,
        deliverImmediately ? CFOptionFlags(kCFNotificationDeliverImmediately) : CFOptionFlags(0));
}

pid_t QSCFNotificationGetSenderPID()
{
    return t_sender.pid;
}

uid_t QSCFNotificationGetSenderUID()
{
    return t_sender.uid;
}

bool QSCFNotificationEncodeUserInfo(CFDictionaryRef userInfo, std::string* bytes)
{
    if (userInfo == nullptr || bytes == nullptr)
        return false;
    std::string encoded;
    if (!Encode(userInfo, encoded, 0))
        return false;
    *bytes = std::move(encoded);
    return true;
}

CFDictionaryRef QSCFNotificationCreateUserInfoFromBytes(const std::string& bytes)
{
    Reader reader(bytes);
    CFTypeRef decoded = reader.Value(0);
    if (decoded == nullptr || !reader.AtEnd() || CFGetTypeID(decoded) != CFDictionaryGetTypeID()) {
        if (decoded != nullptr)
            CFRelease(decoded);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(decoded);
}
