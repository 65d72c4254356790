// Between the main queue and the global queues of the dispatch stand-in.
#pragma once

#include <functional>

#include "platform/Dispatch/Dispatch.h"

// -1 the main queue; 0, 1 and 2 the high, default and background queues.
struct QSDispatchQueue {
    int index;
};

// Queues the task on a global queue, due at when (DISPATCH_TIME_NOW: now).
void QSGlobalQueuePost(dispatch_queue_t queue, dispatch_time_t when, std::function<void()> task);
// Runs the task, reporting what it throws.
void QSDispatchRunTask(std::function<void()>& task, const char* queueName);
