// Logging of the VPN client and the VPN service daemon. Each line goes through
// the module's bridge (common/LogBridge) to WriteLogMessage: lines above the
// log level are dropped first, the caller's level reaches the sink unchanged.
// A module chooses those rules once at start with TavioLogStart().
#pragma once

#include <cwchar>

#include "common/LogBridge/KNLogBridge.h"

// Chooses the filtering rules for this module; false when another set was
// chosen before.
bool TavioLogStart();

int get_log_level();
void set_log_level(int level);

// Wide format: the message is cut at 511 wide characters, the line at 255
// bytes, the base name at 29 characters. Wide text reaches the line as UTF-8.
void KNPrintLogMsg(int level, int moduleMask, const char* sourceFile, const char* function, int line,
                   const wchar_t* format, ...);

// UTF-8 format: the formatted message is converted to Mac Roman, a question
// mark for every character that set lacks, and written through KNPrintLogMsgA;
// a message that is not valid UTF-8 is written as "Failed to get cfstring".
void KNPrintLogMsgOSX(int level, int moduleMask, const char* sourceFile, const char* function, int line,
                      const char* format, ...) __attribute__((format(printf, 6, 7)));

// The category mask every caller passes.
#define TAVIO_LOG_CATEGORY 0x2000000

// Levels of the callers.
enum TavioLogLevel {
    kTavioLogError = 1,
    kTavioLogWarning = 2,
    kTavioLogEvent = 4,
    kTavioLogTrace = 5,
    kTavioLogDetail = 6,
};

#define TAVIO_LOG(level, ...)                                                                                \
    KNPrintLogMsgA((level), TAVIO_LOG_CATEGORY, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define TAVIO_LOG_OSX(level, ...)                                                                            \
    KNPrintLogMsgOSX((level), TAVIO_LOG_CATEGORY, __FILE__, __func__, __LINE__, __VA_ARGS__)
