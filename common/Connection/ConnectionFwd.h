// The shared connection pointer by name only, for headers that pass
// connections around without touching them (keeps ACE out of them).
#pragma once

class Connection;
class ACE_Thread_Mutex;
template <class X, class ACE_LOCK> class ACE_Refcounted_Auto_Ptr;

typedef ACE_Refcounted_Auto_Ptr<Connection, ACE_Thread_Mutex> ConnectionSPtr;
