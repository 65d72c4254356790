// The name of the agent plug-in's user-interface notification.
#pragma once

#include <sys/types.h>

#include <functional>

namespace Tavio {

class KNStaticUtilities {
public:
    KNStaticUtilities() = delete;

    // "SentrelPluginUI.<pid>" of this process, made on the first call and the
    // same text afterwards.
    static const char* GetSentrelPluginId();

    // The process id the name is made from (null: getpid); takes effect only
    // before the first call (tests).
    static void setProcessIdSource(std::function<pid_t()> source);

    // Forgets the source and the name, so that the next call forms it again
    // (tests, while no other thread asks for the name).
    static void resetForTests();
};

} // namespace Tavio
