// A copy of an open file written by a short-lived child process, so that no
// descriptor of this process is ever open for writing on the copy: a child
// that another thread forks meanwhile cannot carry one, and the copy can be
// run at once without "Text file busy".
#pragma once

#include <sys/types.h>

#include <string>

namespace VELMAR_COMMON {

// Copies what can be read from the descriptor from (to its end) into a new
// file at dest (made exclusively, never through a link; its folder must be
// one that only this process's user can change), then gives the copy mode
// and syncs it. False with errorText, and dest removed, otherwise.
bool CopyOpenFileInChild(int from, const std::string& dest, mode_t mode, std::string& errorText);

} // namespace VELMAR_COMMON
