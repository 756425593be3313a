#pragma once

// The host editor's plug-in interface, as seen from both sides of dlopen.
//
// A plug-in bundle's executable (Contents/MacOS/<CFBundleExecutable>) is an ELF shared
// object that exports one C function, TaviPlugInCreate. The host loads it, calls the
// factory with the initialiser it wants and gets a TaviPlugIn it owns.
//
// Ownership across the boundary:
// - the host owns every TaviPlugIn the factory gives; it destroys it with `delete` (the
//   destructor is virtual, so the plug-in's own code frees it), and before it unloads
//   the library, since that code lives there;
// - the host keeps the controller and the bundle objects alive while the factory runs;
//   a plug-in keeps no reference to either once it is made;
// - a script delegate is shared: the controller hands it out as a shared_ptr, the
//   plug-in holds its share from initialisation to destruction (so the delegate lives at
//   least as long as the plug-in) and the host may keep shares of its own.
//
// Both sides must be built with the same C++ standard library, since std::string,
// std::optional and std::shared_ptr cross the boundary; the interface version guards
// against a host and a plug-in built from different revisions of this header.

#include <memory>
#include <optional>
#include <string>
#include <utility>

// A text view of the host. Opaque to plug-ins: they only pass it back.
class TaviTextView
{
public:
    virtual ~TaviTextView() = default;
};

// The host's own interface to an installed plug-in's bundle. Opaque to plug-ins.
class TaviPlugInBundle
{
public:
    virtual ~TaviPlugInBundle() = default;
};

// A bundle in the platform's sense: a directory on disk, known by its path.
class TaviBundle
{
public:
    explicit TaviBundle(std::string bundlePath) : m_bundlePath(std::move(bundlePath)) { }

    const std::string &bundlePath() const { return m_bundlePath; }

private:
    std::string m_bundlePath;
};

// The object of the host's that reads a plug-in's commands and runs them. A script
// plug-in answers the host's calls through it.
class TaviScriptDelegate
{
public:
    virtual ~TaviScriptDelegate() = default;

    virtual std::string name() const = 0;
};

// The host's plug-in controller, as far as plug-ins call it.
class TaviPlugInsController
{
public:
    virtual ~TaviPlugInsController() = default;

    // A script delegate for the plug-in in the given bundle, in either of the two forms a
    // plug-in may have been given; null when the host has none for it.
    virtual std::shared_ptr<TaviScriptDelegate> scriptDelegateForBundle(
        TaviPlugInBundle &plugInBundle)
        = 0;
    virtual std::shared_ptr<TaviScriptDelegate> scriptDelegateForBundle(const TaviBundle &bundle)
        = 0;
};

// The interface every plug-in object offers the host.
class TaviPlugIn
{
public:
    // The optional operations. The host asks respondsTo() before calling one, and calls
    // only those a plug-in says it implements.
    enum class Operation {
        TextViewWillSave,
        TextViewDidSave,
        TextViewDidFocus,
        WillPublishFileAtPath,
        DidLoadSiteNamed,
    };

    virtual ~TaviPlugIn() = default;

    // Required. Absent when the plug-in has nothing to be called by.
    virtual std::optional<std::string> name() const = 0;

    // Required: whether this plug-in implements the optional operation.
    virtual bool respondsTo(Operation operation) const = 0;

    // Optional operations; these neutral bodies stand for "not implemented".
    virtual void textViewWillSave(TaviTextView &) { }
    virtual void textViewDidSave(TaviTextView &) { }
    virtual void textViewDidFocus(TaviTextView &) { }
    // The path to publish the file under: by default the path itself.
    virtual std::string willPublishFileAtPath(const std::string &path) { return path; }
    virtual void didLoadSiteNamed(const std::string &) { }

protected:
    TaviPlugIn() = default;
    TaviPlugIn(const TaviPlugIn &) = delete;
    TaviPlugIn &operator=(const TaviPlugIn &) = delete;
};

// The initialisers a plug-in may offer; the factory's `initialiser` argument picks one.
enum class TaviPlugInInitialiser : int {
    // The controller alone. The plug-in fetches no script delegate.
    WithPlugInController = 0,
    // The controller and the host's bundle object (plugInBundle).
    WithPlugInControllerAndPlugInBundle = 1,
    // The controller and the platform bundle (bundle).
    WithPlugInControllerAndBundle = 2,
};

// Raised whenever a change to this header changes what crosses the boundary.
inline constexpr unsigned TaviPlugInInterfaceVersion = 1;

inline constexpr const char TaviPlugInCreateSymbol[] = "TaviPlugInCreate";

// The factory. `interfaceVersion` is the host's TaviPlugInInterfaceVersion; `controller` is
// always needed; of the two bundle arguments only the one the initialiser takes is read,
// and the other may be null. Gives null, and calls nothing, for another interface version,
// an initialiser the plug-in does not offer or a missing argument; gives null too when
// making the plug-in fails (no memory, a controller that throws).
extern "C" {
using TaviPlugInCreateFunction = TaviPlugIn *(*)(unsigned interfaceVersion,
    TaviPlugInInitialiser initialiser, TaviPlugInsController *controller,
    TaviPlugInBundle *plugInBundle, const TaviBundle *bundle);
}
