#pragma once

#include "Result.h"

#include <QObject>
#include <QString>

// The workbench's own modules: small libraries of ours that carry a heavy dependency the
// first window does not need (the PDF renderer, for instance), so that it is loaded on
// first use instead of at every start. They live in <prefix>/lib/tavi-workbench when
// installed and in the same place in the build tree (beside bin/ in both);
// TWB_MODULES_DIR names another folder instead, which tests use.
QString TWBModulesDirectory();

// The module's file: NAME.so in the modules folder.
QString TWBModulePath(const QString &name);

// The root object of the module `name`, loaded once and kept for the process's life; or
// an error naming the module and the cause (no such file, a library it needs is missing,
// not one of our modules). A module that failed is tried again on the next call, so one
// installed meanwhile is found.
Result<QObject *> TWBLoadModule(const QString &name);

// The error for a module that loaded but does not offer what its caller asks for (a module
// of another version of the workbench).
Error TWBModuleMismatch(const QString &name);

// The module's interface `Interface` (declared with Q_DECLARE_INTERFACE), or why not.
template<typename Interface> Result<Interface *> TWBModuleInterface(const QString &name)
{
    const Result<QObject *> module = TWBLoadModule(name);
    if (!module)
        return module.error();
    if (auto *found = qobject_cast<Interface *>(*module))
        return found;
    return TWBModuleMismatch(name);
}
