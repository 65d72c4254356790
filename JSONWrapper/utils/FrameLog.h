// How frames of the agent's links appear in log lines: a frame that carries
// credentials (type 35) or an opaque authentication state (type 36) by type,
// id and length only, any other cut to the logged-frame length (a setting).
#pragma once

#include <string>

namespace FrameLog {

// The text to log for a frame of the given type (-1 when unknown) and id.
std::wstring Describe(const std::string& frame, int type, int id);
// The logged-frame length in bytes.
std::size_t CutLength();

} // namespace FrameLog
