/*
 * Keeps one map from names to objects behind one mutex, so callers that ask for the same name get
 * the same pointer.
 */
#include "platform/ProcessWide/ProcessWide.h"

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& Lock()
{
    // Never deleted, so it still works while static objects are destroyed.
    static auto* lock = new std::mutex();
    return *lock;
}

std::map<std::string, void*>& Objects()
{
    static auto* objects = new std::map<std::string, void*>();
    return *objects;
}

} // namespace

void* QSProcessWideObject(const char* name, void* (*make)())
{
    if (name == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(Lock());
    void*& object = Objects()[name];
    if (object == nullptr && make != nullptr) {
        object = make();
    }
    return object;
}
