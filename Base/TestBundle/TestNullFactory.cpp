// A bundle for the loader tests whose factory makes nothing.
#include "Base/Commom/ComponentBaseViewController.h"

extern "C" __attribute__((visibility("default"))) ComponentBaseViewController*
QSCreateTestComponent(const char*, CFBundleRef, const std::shared_ptr<NSWindow>*)
{
    return nullptr;
}

// The bundle's own log sink.
void WriteLogMessage(int, const char*) {}
