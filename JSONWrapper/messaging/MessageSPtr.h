// The shared message pointer of the local links by name only; code that
// creates or dereferences one includes <ace/Refcounted_Auto_Ptr.h> and
// <ace/Thread_Mutex.h>. An empty pointer means "nothing to send".
#pragma once

namespace JSON_WRAPPER {
class Message;
}
class ACE_Thread_Mutex;
template <class X, class ACE_LOCK> class ACE_Refcounted_Auto_Ptr;

typedef ACE_Refcounted_Auto_Ptr<JSON_WRAPPER::Message, ACE_Thread_Mutex> MessageSPtr;
