// The host description lives with the health collector, which both the agent
// core and the posture service build on.
#pragma once

#include "SystemHealthCollector/HostInfo.h"
