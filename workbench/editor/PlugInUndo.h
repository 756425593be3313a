#pragma once

#include "PlistValue.h"
#include "Result.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include <functional>
#include <memory>

class QUndoStack;
struct PlugInMoveLink;

// The command tree as it stands: every list (the top level and each submenu's children)
// with its records in order, and every record's keys and values. Restoring puts the very
// same list and record objects back the way they were, so the tree model, the inspector
// and any step recorded earlier keep pointing at the right records. Cheap to take: the
// lists and maps are shared until one of them changes.
class CommandTreeState
{
public:
    static CommandTreeState capture(
        const PlistArrayRef &commands, const QList<PlistDictionaryRef> &selection = {});
    void restore() const;

    // The records the tree held, submenus included, in tree order.
    QList<PlistDictionaryRef> records() const;
    // The rows selected when the state was taken.
    const QList<PlistDictionaryRef> &selection() const { return m_selection; }

private:
    QList<QPair<PlistArrayRef, QList<PlistValue>>> m_lists;
    QList<QPair<PlistDictionaryRef, PlistEntries>> m_records;
    QList<PlistDictionaryRef> m_selection;
};

// What a step does to files besides the records. Every path lies in the working folder.
struct PlugInUndoFiles
{
    // Taken away while the step is done (a deleted command's folder) and back on undo.
    QStringList heldWhileDone;
    // Taken away while the step is undone (a new script, a new command's folder).
    QStringList heldWhileUndone;
    // Renames the step made, from and to: undo renames back.
    QList<QPair<QString, QString>> renamed;

    bool isEmpty() const
    {
        return heldWhileDone.isEmpty() && heldWhileUndone.isEmpty() && renamed.isEmpty();
    }
};

// The holding place inside the working folder, where files an undoable step took away
// wait until the step is undone or dropped. Its dot name cannot be a command's uuid.
// Each step holds its files in a folder of its own there, so dropping a step is one rename.
namespace TWBUndoHolding {
QString folder();
// A fresh name for a step's folder, relative to the working folder; made on first use.
QString stepFolder();
// Makes the step's folder (`step`, from stepFolder) if need be; gives its path, or the
// error naming it.
Result<QString> stepPlace(const QString &step);
// Moves `path` into the step's folder `place`, named after `serial` (each hold of a step
// has its own); gives where it now lies, or the error naming the file and the cause.
Result<QString> hold(const QString &path, const QString &place, quint64 serial);
// Moves a held file or folder back to `path`; never over something there now.
Result<void> giveBack(const QString &held, const QString &path);
// Removes what the step holds for good (links are removed, never followed), on the
// removal thread.
void discard(const QString &step);
} // namespace TWBUndoHolding

// What a step's file moves tell the document: a watch to end or to move along, a file
// that could not be moved.
struct PlugInUndoContext
{
    // Nothing at or inside `path` is watched any more.
    std::function<void(const QString &path)> letGo;
    // A watch on `from` moves to `to`.
    std::function<void(const QString &from, const QString &to)> moveWatch;
    std::function<void(const QString &text, const QString &detail)> problem;
};

// One step of a plug-in document's undo history, for an edit that has already been made
// when the step is pushed: the push does not run it again. Undo and redo move the step's
// files, then run the given function; a file that cannot be moved is reported and the rest
// goes on. When the stack drops the step (a new edit after undoing, the document closing),
// whatever it holds is removed.
class PlugInUndoStep : public QUndoCommand
{
public:
    using Action = std::function<void()>;

    PlugInUndoStep(const QString &name, Action undo, Action redo, PlugInUndoFiles files = {},
        PlugInUndoContext context = {});
    ~PlugInUndoStep() override;

    void undo() override;
    void redo() override;

    bool isDone() const { return m_done; }

    // A move of commands between two windows is a step in each; linked, an undo or redo of
    // either side takes the other along, the side that gets the commands back first, so the
    // commands are never in both trees nor in neither.
    // The names are the windows' at the time, for messages once a window is gone.
    static void linkMove(PlugInUndoStep *source, QUndoStack *sourceStack, const QString &sourceName,
        PlugInUndoStep *destination, QUndoStack *destinationStack, const QString &destinationName);
    // Whether the other side of a linked move can follow an undo (or a redo) of this one now:
    // it is the next step of its own stack that way, or it was dropped (its window closed or
    // read its file again, or a new edit there replaced it), or other steps lie before it.
    enum class Partner { Unlinked, Ready, Gone, Behind };
    Partner partner(bool forRedo) const;
    QUndoStack *partnerStack() const;
    QString partnerName() const;

private:
    void moveFiles(bool toDone);
    void holdAway(const QStringList &paths);
    void withPartner(bool redo, const std::function<void()> &own);

    Action m_undo;
    Action m_redo;
    PlugInUndoFiles m_files;
    PlugInUndoContext m_context;
    QMap<QString, QString> m_held; // original path -> where it is held now
    QString m_holdFolder; // in the working folder
    bool m_heldSome = false; // its folder was made
    quint64 m_holdCount = 0; // names each file it holds
    bool m_done = true;
    bool m_pushed = false;
    std::shared_ptr<PlugInMoveLink> m_link;
    int m_side = 0; // 0 the source of a linked move, 1 its destination
};
