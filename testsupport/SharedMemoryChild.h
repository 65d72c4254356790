// The child of clone(CLONE_VM) of tests of peer checks: it shares its
// parent's memory and holds copies of its descriptors, as a child between
// vfork and exec does, until a byte comes on the pipe whose reading end arg
// points at. Raw system calls only: it runs on a stack of its own.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

namespace qs_test {

__attribute__((no_sanitize("address"))) inline int HoldInSharedMemory(void* arg)
{
    const long fd = *static_cast<int*>(arg);
    char b;
    while (::syscall(SYS_read, fd, &b, 1L) != 1) {
    }
    ::syscall(SYS_exit, 0L);
    return 0;
}

} // namespace qs_test
