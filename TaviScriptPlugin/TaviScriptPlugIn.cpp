#include "TaviScriptPlugIn.h"

TaviScriptPlugIn::TaviScriptPlugIn(TaviPlugInsController &) { }

TaviScriptPlugIn::TaviScriptPlugIn(
    TaviPlugInsController &controller, TaviPlugInBundle &plugInBundle)
    : m_scriptDelegate(controller.scriptDelegateForBundle(plugInBundle))
{
}

TaviScriptPlugIn::TaviScriptPlugIn(TaviPlugInsController &controller, const TaviBundle &bundle)
    : m_scriptDelegate(controller.scriptDelegateForBundle(bundle))
{
}

// Out of line so that our share of the delegate is given up by this library's code.
TaviScriptPlugIn::~TaviScriptPlugIn() = default;

std::optional<std::string> TaviScriptPlugIn::name() const
{
    if (!m_scriptDelegate)
        return std::nullopt;
    return m_scriptDelegate->name();
}

bool TaviScriptPlugIn::respondsTo(Operation operation) const
{
    // The text-view, publishing and site operations are the delegate's business; this
    // class forwards none of them.
    switch (operation) {
    case Operation::TextViewWillSave:
    case Operation::TextViewDidSave:
    case Operation::TextViewDidFocus:
    case Operation::WillPublishFileAtPath:
    case Operation::DidLoadSiteNamed:
        return false;
    }
    return false;
}
