// The test executable starts as the VPN client does: its module takes the
// filtering log rules.
#include "Tavio/common/logger/KNLogger.h"

namespace {

const bool kRulesChosen = TavioLogStart();

} // namespace
