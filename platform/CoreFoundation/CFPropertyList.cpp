#include "platform/CoreFoundation/CFPropertyList.h"

#include "platform/CoreFoundation/Unicode.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Settings/Settings.h"

using namespace qs_platform::cf;

namespace {

constexpr unsigned long long kDefaultCap = 1u << 20;

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";

void SetError(CFErrorRef* error, CFIndex code, const std::string& text)
{
    if (error != nullptr) {
        Owned<CFStringRef> description(MakeStringFromUtf8(text));
        *error = CFErrorCreate(kCFAllocatorDefault, kCFErrorDomainCocoa, code, description.get());
    }
}

// Dates: days since 1970-01-01 of a civil date and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---- Writing ---------------------------------------------------------------

// XML 1.0 holds tab, line feed, carriage return and the scalar values from
// U+0020 except U+FFFE and U+FFFF.
bool XmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

class Writer {
public:
    bool Write(CFTypeRef value, int depth)
    {
        if (value == nullptr || depth > kQSCFPropertyListMaxDepth) {
            return Fail(value == nullptr ? "null value" : "nested too deeply");
        }
        const CFTypeID type = CFGetTypeID(value);
        if (type == CFStringGetTypeID()) {
            return Text("string", static_cast<CFStringRef>(value), depth);
        }
        if (type == CFNumberGetTypeID()) {
            return Number(static_cast<CFNumberRef>(value), depth);
        }
        if (type == CFBooleanGetTypeID()) {
            Indent(depth);
            out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n";
            return true;
        }
        if (type == CFDateGetTypeID()) {
            return Date(static_cast<CFDateRef>(value), depth);
        }
        if (type == CFDataGetTypeID()) {
            return Data(static_cast<CFDataRef>(value), depth);
        }
        if (type == CFArrayGetTypeID()) {
            return Array(static_cast<CFArrayRef>(value), depth);
        }
        if (type == CFDictionaryGetTypeID()) {
            return Dictionary(static_cast<CFDictionaryRef>(value), depth);
        }
        return Fail("a value that is not a property-list object");
    }

    std::string out;
    std::string failure;

private:
    bool Fail(const std::string& why)
    {
        failure = why;
        return false;
    }

    void Indent(int depth) { out.append(size_t(depth > 0 ? depth - 1 : 0), '\t'); }

    bool Text(const char* tag, CFStringRef s, int depth)
    {
        Indent(depth);
        out += '<';
        out += tag;
        out += '>';
        for (char32_t c : StringChars(s)) {
            if (!XmlChar(c)) {
                return Fail("a text holds a character that XML cannot carry");
            }
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;"; // a raw one would be read back as a line feed
                break;
            default:
                AppendUtf8(c, &out);
            }
        }
        out += "</";
        out += tag;
        out += ">\n";
        return true;
    }

    bool Number(CFNumberRef n, int depth)
    {
        Indent(depth);
        if (!CFNumberIsFloatType(n)) {
            int64_t v = 0;
            CFNumberGetValue(n, kCFNumberSInt64Type, &v);
            out += "<integer>" + std::to_string(v) + "</integer>\n";
            return true;
        }
        double d = 0;
        CFNumberGetValue(n, kCFNumberFloat64Type, &d);
        out += "<real>";
        if (std::isnan(d)) {
            out += "nan";
        } else if (std::isinf(d)) {
            out += d > 0 ? "+infinity" : "-infinity";
        } else {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
        }
        out += "</real>\n";
        return true;
    }

    bool Date(CFDateRef date, int depth)
    {
        const double at = std::floor(CFDateGetAbsoluteTime(date) + kCFAbsoluteTimeIntervalSince1970);
        if (!std::isfinite(at) || std::fabs(at) > 1e15) {
            return Fail("a date out of range");
        }
        const int64_t secs = int64_t(at);
        int64_t days = secs / 86400;
        int64_t rest = secs % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        int64_t y = 0;
        unsigned m = 0, d = 0;
        CivilFromDays(days, &y, &m, &d);
        if (y < 0 || y > 9999) {
            return Fail("a date out of range");
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(y), m, d, int(rest / 3600),
                      int(rest / 60 % 60), int(rest % 60));
        Indent(depth);
        out += "<date>";
        out += buf;
        out += "</date>\n";
        return true;
    }

    bool Data(CFDataRef data, int depth)
    {
        const UInt8* p = CFDataGetBytePtr(data);
        const size_t n = size_t(CFDataGetLength(data));
        std::string b64;
        for (size_t i = 0; i < n; i += 3) {
            const uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) |
                               (i + 2 < n ? uint32_t(p[i + 2]) : 0);
            b64 += kBase64[v >> 18 & 63];
            b64 += kBase64[v >> 12 & 63];
            b64 += i + 1 < n ? kBase64[v >> 6 & 63] : '=';
            b64 += i + 2 < n ? kBase64[v & 63] : '=';
        }
        Indent(depth);
        out += "<data>\n";
        for (size_t i = 0; i < b64.size(); i += 76) {
            Indent(depth);
            out += b64.substr(i, 76);
            out += '\n';
        }
        Indent(depth);
        out += "</data>\n";
        return true;
    }

    bool Array(CFArrayRef array, int depth)
    {
        Indent(depth);
        const CFIndex count = CFArrayGetCount(array);
        if (count == 0) {
            out += "<array/>\n";
            return true;
        }
        out += "<array>\n";
        for (CFIndex i = 0; i < count; ++i) {
            if (!Write(CFArrayGetValueAtIndex(array, i), depth + 1)) {
                return false;
            }
        }
        Indent(depth);
        out += "</array>\n";
        return true;
    }

    bool Dictionary(CFDictionaryRef dict, int depth)
    {
        const CFIndex count = CFDictionaryGetCount(dict);
        Indent(depth);
        if (count == 0) {
            out += "<dict/>\n";
            return true;
        }
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        std::vector<size_t> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i) {
            if (CFGetTypeID(static_cast<CFTypeRef>(keys[i])) != CFStringGetTypeID()) {
                return Fail("a dictionary key that is not a string");
            }
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return CFStringCompare(static_cast<CFStringRef>(keys[a]), static_cast<CFStringRef>(keys[b]), 0) ==
                   kCFCompareLessThan;
        });
        out += "<dict>\n";
        for (size_t i : order) {
            if (!Text("key", static_cast<CFStringRef>(keys[i]), depth + 1) ||
                !Write(static_cast<CFTypeRef>(values[i]), depth + 1)) {
                return false;
            }
        }
        Indent(depth);
        out += "</dict>\n";
        return true;
    }
};

// ---- Reading ---------------------------------------------------------------

enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data };

struct Frame {
    Kind kind;
    std::string text;             // leaves
    std::vector<CFTypeRef> items; // containers: values (dict: key, value, key, ...)
    bool expectValue = false;     // dict: a key was read, its value comes next
};

class Reader {
public:
    Reader(bool mutableContainers) : m_mutable(mutableContainers) {}
    ~Reader()
    {
        for (Frame& f : m_stack) {
            for (CFTypeRef v : f.items) {
                CFRelease(v);
            }
        }
        CFRelease(m_root);
    }

    CFPropertyListRef Parse(const std::string& bytes, std::string* why)
    {
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                       XML_ParserFree);
        if (!parser) {
            *why = "no XML parser";
            return nullptr;
        }
        m_parser = parser.get();
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Reader::OnStart, &Reader::OnEnd);
        XML_SetCharacterDataHandler(m_parser, &Reader::OnText);
        XML_SetDoctypeDeclHandler(m_parser, &Reader::OnDoctype, nullptr);
        XML_SetEntityDeclHandler(m_parser, &Reader::OnEntity);
        XML_SetSkippedEntityHandler(m_parser, &Reader::OnSkipped);
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        const XML_Status status = XML_Parse(m_parser, bytes.data(), int(bytes.size()), XML_TRUE);
        const size_t offset = size_t(std::max<XML_Index>(0, XML_GetCurrentByteIndex(m_parser)));
        if (status != XML_STATUS_OK || !m_failure.empty()) {
            const std::string what =
                m_failure.empty() ? XML_ErrorString(XML_GetErrorCode(m_parser)) : m_failure;
            *why = what + " at byte " + std::to_string(offset);
            return nullptr;
        }
        if (m_root == nullptr) {
            *why = "no value in the property list";
            return nullptr;
        }
        CFTypeRef root = m_root;
        m_root = nullptr;
        return root;
    }

private:
    static Reader& Self(void* data) { return *static_cast<Reader*>(data); }

    void Fail(const std::string& why)
    {
        if (m_failure.empty()) {
            m_failure = why;
        }
        XML_StopParser(m_parser, XML_FALSE);
    }

    static void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int internalSubset)
    {
        if (internalSubset) {
            Self(data).Fail("a DTD subset is not accepted");
        }
    }
    static void OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*)
    {
        Self(data).Fail("entity declarations are not accepted");
    }
    static void OnSkipped(void* data, const XML_Char*, int) { Self(data).Fail("undefined entity"); }

    static void OnStart(void* data, const XML_Char* name, const XML_Char**) { Self(data).Start(name); }
    static void OnEnd(void* data, const XML_Char*) { Self(data).End(); }
    static void OnText(void* data, const XML_Char* s, int len) { Self(data).Text(s, size_t(len)); }

    // After a failure expat may still report the element being closed.
    bool Stopped() const { return !m_failure.empty(); }

    void Start(const std::string& name)
    {
        if (Stopped()) {
            return;
        }
        static const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"plist", Kind::Plist}, {"dict", Kind::Dict},     {"array", Kind::Array},
                     {"key", Kind::Key},     {"string", Kind::String}, {"integer", Kind::Integer},
                     {"real", Kind::Real},   {"true", Kind::True},     {"false", Kind::False},
                     {"date", Kind::Date},   {"data", Kind::Data}};
        const Kind* kind = nullptr;
        for (const auto& k : kinds) {
            if (name == k.name) {
                kind = &k.kind;
            }
        }
        if (kind == nullptr) {
            return Fail("unknown element <" + name.substr(0, 32) + ">");
        }
        if (m_stack.empty()) {
            if (*kind != Kind::Plist || m_sawPlist) {
                return Fail("the document element is not <plist>");
            }
            m_sawPlist = true;
            m_stack.push_back(Frame{Kind::Plist, {}, {}, false});
            return;
        }
        Frame& parent = m_stack.back();
        switch (parent.kind) {
        case Kind::Plist:
            if (m_root != nullptr || !parent.items.empty()) {
                return Fail("more than one value in <plist>");
            }
            if (*kind == Kind::Key) {
                return Fail("<key> outside a dictionary");
            }
            break;
        case Kind::Dict:
            if ((*kind == Kind::Key) == parent.expectValue) {
                return Fail(parent.expectValue ? "a key without a value" : "a value without a key");
            }
            break;
        case Kind::Array:
            if (*kind == Kind::Key) {
                return Fail("<key> outside a dictionary");
            }
            break;
        default:
            return Fail("an element inside a leaf value");
        }
        if (*kind == Kind::Plist) {
            return Fail("<plist> inside a value");
        }
        if (int(m_stack.size()) > kQSCFPropertyListMaxDepth) {
            return Fail("nested too deeply");
        }
        m_stack.push_back(Frame{*kind, {}, {}, false});
    }

    void Text(const XML_Char* s, size_t len)
    {
        if (Stopped() || m_stack.empty()) {
            return;
        }
        Frame& f = m_stack.back();
        switch (f.kind) {
        case Kind::Plist:
        case Kind::Dict:
        case Kind::Array:
        case Kind::True:
        case Kind::False:
            for (size_t i = 0; i < len; ++i) {
                if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r') {
                    return Fail("text outside a value");
                }
            }
            return;
        default:
            f.text.append(s, len);
        }
    }

    void End()
    {
        if (Stopped() || m_stack.empty()) {
            return;
        }
        Frame f = std::move(m_stack.back());
        m_stack.pop_back();
        if (f.kind == Kind::Plist) {
            return;
        }
        if (f.kind == Kind::Key) {
            CFTypeRef key = MakeStringFromUtf8(f.text);
            if (key == nullptr) {
                return Fail("a key that is not UTF-8");
            }
            m_stack.back().items.push_back(key);
            m_stack.back().expectValue = true;
            return;
        }
        CFTypeRef value = Finish(f);
        if (value == nullptr) {
            return; // Finish failed
        }
        Frame& parent = m_stack.back();
        if (parent.kind == Kind::Plist) {
            m_root = value;
            return;
        }
        parent.items.push_back(value);
        parent.expectValue = false;
    }

    // The value of a closed element (one reference), or null after Fail.
    CFTypeRef Finish(Frame& f)
    {
        switch (f.kind) {
        case Kind::String: {
            CFTypeRef s = MakeStringFromUtf8(f.text);
            if (s == nullptr) {
                Fail("a text that is not UTF-8");
            }
            return s;
        }
        case Kind::Integer:
            return Integer(f.text);
        case Kind::Real:
            return Real(f.text);
        case Kind::True:
            return kCFBooleanTrue;
        case Kind::False:
            return kCFBooleanFalse;
        case Kind::Date:
            return Date(f.text);
        case Kind::Data:
            return Data(f.text);
        case Kind::Array: {
            CFTypeRef array = nullptr;
            if (m_mutable) {
                CFMutableArrayRef a = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
                for (CFTypeRef v : f.items) {
                    CFArrayAppendValue(a, v);
                }
                array = a;
            } else {
                array = CFArrayCreate(kCFAllocatorDefault, f.items.data(), CFIndex(f.items.size()),
                                      &kCFTypeArrayCallBacks);
            }
            Release(f);
            return array;
        }
        case Kind::Dict: {
            if (f.expectValue) {
                Release(f);
                Fail("a key without a value");
                return nullptr;
            }
            CFMutableDictionaryRef d = CFDictionaryCreateMutable(
                kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            for (size_t i = 0; i + 1 < f.items.size(); i += 2) {
                CFDictionarySetValue(d, f.items[i], f.items[i + 1]); // a later equal key wins
            }
            Release(f);
            if (m_mutable) {
                return d;
            }
            CFDictionaryRef frozen = CFDictionaryCreateCopy(kCFAllocatorDefault, d);
            CFRelease(d);
            return frozen;
        }
        default:
            Fail("unexpected element");
            return nullptr;
        }
    }

    static void Release(Frame& f)
    {
        for (CFTypeRef v : f.items) {
            CFRelease(v);
        }
        f.items.clear();
    }

    static std::string Trimmed(const std::string& s)
    {
        const size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) {
            return std::string();
        }
        return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    }

    CFTypeRef Integer(const std::string& raw)
    {
        const std::string t = Trimmed(raw);
        int64_t v = 0;
        const char* b = t.data();
        const char* e = t.data() + t.size();
        bool negative = false;
        if (b != e && (*b == '-' || *b == '+')) {
            negative = *b == '-';
            ++b;
        }
        int base = 10;
        if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
            b += 2;
            base = 16;
        }
        uint64_t magnitude = 0;
        auto r = std::from_chars(b, e, magnitude, base);
        const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        if (b == e || r.ec != std::errc() || r.ptr != e || magnitude > limit) {
            Fail("an integer that is not a signed 64-bit number");
            return nullptr;
        }
        v = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v);
    }

    CFTypeRef Real(const std::string& raw)
    {
        std::string t = Trimmed(raw);
        double d = 0;
        bool ok = false;
        const bool plus = !t.empty() && t[0] == '+';
        const std::string body = plus ? t.substr(1) : t;
        if (!body.empty() && body[0] != '+' && !(plus && body[0] == '-')) {
            auto r = std::from_chars(body.data(), body.data() + body.size(), d);
            ok = r.ec == std::errc() && r.ptr == body.data() + body.size();
        }
        if (!ok) {
            Fail("a real that is not a number");
            return nullptr;
        }
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d);
    }

    CFTypeRef Date(const std::string& raw)
    {
        const std::string t = Trimmed(raw);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        char z = 0;
        int used = 0;
        const bool shape =
            t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && t[16] == ':' &&
            std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z, &used) == 7 &&
            used == 20 && z == 'Z';
        if (!shape || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 ||
            mi < 0 || s < 0) {
            Fail("a date that is not yyyy-mm-ddThh:mm:ssZ");
            return nullptr;
        }
        const int64_t secs = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
        return CFDateCreate(kCFAllocatorDefault, double(secs) - kCFAbsoluteTimeIntervalSince1970);
    }

    CFTypeRef Data(const std::string& raw)
    {
        std::string bytes;
        uint32_t acc = 0;
        int bits = 0;
        size_t pad = 0;
        for (char c : raw) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                continue;
            }
            const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
            if (c == '=') {
                ++pad;
                continue;
            }
            if (at == nullptr || pad > 0) {
                Fail("data that is not Base64");
                return nullptr;
            }
            acc = acc << 6 | uint32_t(at - kBase64);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(char(acc >> bits & 0xFF));
            }
        }
        if (pad > 2) {
            Fail("data that is not Base64");
            return nullptr;
        }
        return MakeData(std::move(bytes));
    }

    const bool m_mutable;
    XML_Parser m_parser = nullptr;
    std::vector<Frame> m_stack;
    CFTypeRef m_root = nullptr;
    bool m_sawPlist = false;
    std::string m_failure;
};

} // namespace

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error)
{
    if (format != kCFPropertyListXMLFormat_v1_0) {
        SetError(error, kCFPropertyListWriteStreamError, "only XML property lists are written");
        return nullptr;
    }
    Writer writer;
    writer.out = kHeader;
    if (!writer.Write(propertyList, 1)) {
        SetError(error, kCFPropertyListWriteStreamError, "property list not written: " + writer.failure);
        return nullptr;
    }
    writer.out += "</plist>\n";
    return MakeData(std::move(writer.out));
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error)
{
    if (data == nullptr) {
        SetError(error, kCFPropertyListReadCorruptError, "no data");
        return nullptr;
    }
    const size_t size = size_t(CFDataGetLength(data));
    const unsigned long long cap = qs_settings::GetNumber("PropertyListCap", kDefaultCap);
    if (size > cap) {
        SetError(error, kCFPropertyListReadCorruptError,
                 "property list of " + std::to_string(size) + " bytes is larger than " + std::to_string(cap));
        return nullptr;
    }
    const std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size);
    if (bytes.compare(0, 6, "bplist") == 0) {
        SetError(error, kCFPropertyListReadUnknownVersionError, "binary property lists are not read");
        return nullptr;
    }
    if (size > size_t(INT32_MAX)) {
        SetError(error, kCFPropertyListReadCorruptError, "property list too large");
        return nullptr;
    }
    Reader reader(options != kCFPropertyListImmutable);
    std::string why;
    CFPropertyListRef plist = reader.Parse(bytes, &why);
    if (plist == nullptr) {
        SetError(error, kCFPropertyListReadCorruptError, "property list not read: " + why);
        return nullptr;
    }
    if (format != nullptr) {
        *format = kCFPropertyListXMLFormat_v1_0;
    }
    return plist;
}

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format)
{
    if (format != kCFPropertyListXMLFormat_v1_0) {
        return false;
    }
    Writer writer;
    return writer.Write(plist, 1);
}
