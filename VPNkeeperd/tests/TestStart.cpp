// The test executable's module takes the filtering log rules, as the daemon
// does at start.
#include "Tavio/common/logger/KNLogger.h"

namespace {

const bool kRulesChosen = TavioLogStart();

} // namespace
