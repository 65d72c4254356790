// Objects the process has once, whichever module asks. A bundle loaded with
// its own copies of the static libraries still shares these with the
// program that loaded it, as every module of a Mac process shares the
// system's frameworks. The registry is a shared library of its own for that
// reason; the objects it hands out must hold no code of the module that made
// them (no virtual functions), since that module may be unloaded.
#pragma once

extern "C" {

// The object registered under name; the first caller's make() creates it
// (under the registry's lock) and it is never destroyed. Null when make is
// null or gives null, in which case a later caller may still create it.
void* QSProcessWideObject(const char* name, void* (*make)());
}
