// Stand-in for bundles and their localised strings (CFBundle). A bundle is a
// folder; its resources are in Contents/Resources, else in Resources, else in
// the folder itself. Each localization is a resource folder <code>.lproj
// holding strings tables <table>.strings (see StringsFile.h); a bundle made
// from a language folder itself has its tables at its top.
#pragma once

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"

struct QSCFBundle : QSCFObject {
protected:
    explicit QSCFBundle(bool immortal) : QSCFObject(kQSCFTypeBundle, immortal) {}
};
typedef QSCFBundle* CFBundleRef;

CFTypeID CFBundleGetTypeID();
// Null when the URL does not name an existing folder.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// The bundle of the running program (never released); see
// QSCFBundleSetMainBundlePath.
CFBundleRef CFBundleGetMainBundle();
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// The resource <name>.<type> (in subDirName when given); null when it does not
// exist or the name is not a plain file name.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// The codes of the bundle's localization folders, sorted.
CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle);
// The one entry of locArray that suits the user's preferred languages best:
// the same tag, else the same language ("fr-CA" takes "fr"), tried for each
// preferred language in turn; else "en"; else the first entry. Empty for an
// empty array.
CFArrayRef CFBundleCopyPreferredLocalizationsFromArray(CFArrayRef locArray);
// The text of key in the table (null or empty: "Localizable") of the bundle's
// preferred localization; when the table has no entry, value, or key when
// value is null or empty. A table is read once per bundle object.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName);

// Loads the bundle's executable with dlopen: for a bundle "<name>.<ext>" the
// file <name> at its top, else Contents/MacOS/<name>. True when it is loaded
// (a second call does nothing); the library stays loaded.
Boolean CFBundleLoadExecutable(CFBundleRef bundle);
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
// A symbol of the loaded executable; null when it is not loaded or lacks it.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);

// Stand-in settings. The main bundle is the folder of the running executable
// (the application for an executable in its Contents/MacOS)
// unless a path is set here (null goes back to that folder); setting it
// forgets the tables read so far.
void QSCFBundleSetMainBundlePath(const char* path);
// Receives a line for each strings table (or other stand-in file) that cannot
// be read (a null handler writes to standard error).
typedef void (*QSCFDiagnosticHandler)(const char* message);
void QSCFSetDiagnosticHandler(QSCFDiagnosticHandler handler);
