// libFuzzer target: see NotificationBusFuzzEntry.h. The socket folder lies in
// a private scratch folder made at start and removed at exit.
//
// The receiving side starts with the first input that holds a byte and serves
// every later one: each input leaves it as it found it (listening, nothing
// queued), and a start and stop for each input would cost nineteen inputs in
// twenty. (libFuzzer's first call, with an empty input, counts for no
// coverage: a start there would leave the delivery thread's entry unseen.)
#include "common/Logging/Log.h"
#include "fuzz/FuzzHelpers.h"
#include "fuzz/NotificationBusFuzzEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    qs_fuzz::ScratchRoot("fuzz_notification_bus");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Receives until exit.
    static qs_fuzz::NotificationBusFuzzWorld* world = nullptr;
    if (world == nullptr) {
        if (size == 0)
            return 0;
        world = new qs_fuzz::NotificationBusFuzzWorld(qs_fuzz::ScratchRoot("fuzz_notification_bus"));
    }
    return qs_fuzz::FuzzNotificationBus(*world, data, size);
}
