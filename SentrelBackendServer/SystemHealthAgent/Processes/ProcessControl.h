// The seam between the processes class and the kernel's process calls: the
// executable path of a process (the /proc lookup) and sending it a signal.
// Tests install a fake with SetProcessControl().
#pragma once

#include <cstdint>
#include <string>

class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    // The path of the executable that process pid runs; false with an errno
    // value when it cannot be read (gone, not ours to see, file replaced).
    virtual bool ExecutablePath(uint64_t pid, std::string& path, int& error) = 0;
    // Sends signal to process pid: 0, or the errno value of the failure. A pid
    // that names no single process (0, or one beyond pid_t) is refused with
    // EINVAL and never reaches the kernel.
    virtual int Kill(uint64_t pid, int signal) = 0;
};

IProcessControl& GetProcessControl();
// Replaces the system's calls; nullptr restores them. The caller keeps
// ownership and must restore before the object is destroyed.
void SetProcessControl(IProcessControl* control);
