// The logging bridge's sink of taviovpn. It stays out of the libraries so
// that test programs can bring a sink of their own.
#include "Tavio/common/utils/LogHelper.h"

void WriteLogMessage(int level, const char* text)
{
    Tavio::LogHelper::WriteLogMessage(level, text);
}
