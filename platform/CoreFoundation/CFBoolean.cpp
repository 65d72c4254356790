#include "platform/CoreFoundation/CFBoolean.h"

namespace {

struct BooleanImpl final : QSCFBoolean {
    explicit BooleanImpl(bool v) : value(v) {}
    const bool value;
};

const BooleanImpl g_true(true);
const BooleanImpl g_false(false);

} // namespace

const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;

CFTypeID CFBooleanGetTypeID()
{
    return kQSCFTypeBoolean;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    return boolean != nullptr && static_cast<const BooleanImpl*>(boolean)->value;
}
