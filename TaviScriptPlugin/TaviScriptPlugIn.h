#pragma once

#include "TaviPlugIn.h"

#include <memory>
#include <optional>
#include <string>

// The principal class of every script plug-in. It does no work of its own: it takes a script
// delegate from the host's controller and answers the host through it.
class TaviScriptPlugIn final : public TaviPlugIn
{
public:
    // The controller alone: no delegate is fetched, so the plug-in has no name.
    explicit TaviScriptPlugIn(TaviPlugInsController &controller);
    // Both ask the controller once for the delegate of the bundle given, and keep it. A
    // controller that gives none still makes a plug-in, one without a name.
    TaviScriptPlugIn(TaviPlugInsController &controller, TaviPlugInBundle &plugInBundle);
    TaviScriptPlugIn(TaviPlugInsController &controller, const TaviBundle &bundle);
    ~TaviScriptPlugIn() override;

    std::optional<std::string> name() const override;
    bool respondsTo(Operation operation) const override;

    const std::shared_ptr<TaviScriptDelegate> &scriptDelegate() const { return m_scriptDelegate; }

private:
    std::shared_ptr<TaviScriptDelegate> m_scriptDelegate;
};
