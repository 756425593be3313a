// The one symbol the plug-in exports: the host makes its TaviScriptPlugIn through it.

#include "TaviScriptPlugIn.h"

namespace {

TaviPlugIn *create(TaviPlugInInitialiser initialiser, TaviPlugInsController &controller,
    TaviPlugInBundle *plugInBundle, const TaviBundle *bundle)
{
    switch (initialiser) {
    case TaviPlugInInitialiser::WithPlugInController:
        return new TaviScriptPlugIn(controller);
    case TaviPlugInInitialiser::WithPlugInControllerAndPlugInBundle:
        return plugInBundle ? new TaviScriptPlugIn(controller, *plugInBundle) : nullptr;
    case TaviPlugInInitialiser::WithPlugInControllerAndBundle:
        return bundle ? new TaviScriptPlugIn(controller, *bundle) : nullptr;
    }
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) TaviPlugIn *TaviPlugInCreate(
    unsigned interfaceVersion, TaviPlugInInitialiser initialiser, TaviPlugInsController *controller,
    TaviPlugInBundle *plugInBundle, const TaviBundle *bundle)
{
    // A host built against another layout of the interface would misread every object we
    // gave it, so it gets none.
    if (interfaceVersion != TaviPlugInInterfaceVersion || !controller)
        return nullptr;
    // Nothing may unwind out through a C entry point: a failed allocation, or a controller
    // that throws, leaves the host with no plug-in.
    try {
        return create(initialiser, *controller, plugInBundle, bundle);
    } catch (...) {
        return nullptr;
    }
}
