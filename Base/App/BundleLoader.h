// Loading a component bundle: "<name>.bundle/Contents/Info.plist" names the
// principal class under "NSPrincipalClass"; the executable
// "Contents/MacOS/<name>" is a shared library that exports the class's
// factory "QSCreate<class>" (PrincipalFactory).
//
// What is verified is what is loaded: the bundle folder and its executable
// are opened once, without following links; the folder's signature is
// checked against the maker's application identity with the requirement and
// the leaf-certificate checks; the signed manifest must list the opened
// executable's bytes and Info.plist's bytes; the library is then loaded
// through its open descriptor. Any failure is one log line and no component.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Base/Commom/ComponentBaseViewController.h"

// The factory a bundle exports: a new component (the caller owns it) made
// with the nib, the bundle and the application's main window; null when it
// cannot be made.
extern "C" {
typedef ComponentBaseViewController* (*PrincipalFactory)(const char* nibName, CFBundleRef bundle,
                                                         const std::shared_ptr<NSWindow>* window);
}

class BundleLoader {
public:
    static constexpr const char* kFactoryPrefix = "QSCreate";

    // The bundle name's component from the main bundle's Contents/PlugIns.
    static std::shared_ptr<ComponentBaseViewController> loadPlugIn(const std::string& bundleName,
                                                                   const std::string& nibName,
                                                                   const std::shared_ptr<NSWindow>& window);
    // The same for the bundle at path (bundleName for log lines); afterOpen,
    // when given, runs after the bundle is opened and before it is checked.
    static std::shared_ptr<ComponentBaseViewController>
    loadBundleAtPath(const std::string& path, const std::string& bundleName, const std::string& nibName,
                     const std::shared_ptr<NSWindow>& window, const std::function<void()>& afterOpen = {});
};
