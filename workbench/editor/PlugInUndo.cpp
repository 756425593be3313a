#include "PlugInUndo.h"

#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TWBError.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUndoStack>

#include <algorithm>

#include <unistd.h>

namespace {

PlistArrayRef childrenOf(const PlistDictionaryRef &record)
{
    return record ? record->value(TaviScriptPlugInKeyChildren).toArray() : PlistArrayRef();
}

} // namespace

CommandTreeState CommandTreeState::capture(
    const PlistArrayRef &commands, const QList<PlistDictionaryRef> &selection)
{
    CommandTreeState state;
    state.m_selection = selection;
    QSet<const PlistArray *> seen;
    const std::function<void(const PlistArrayRef &)> walk = [&](const PlistArrayRef &list) {
        if (!list || seen.contains(list.get()))
            return;
        seen.insert(list.get());
        state.m_lists.append({ list, list->items() });
        for (const PlistValue &value : list->items()) {
            const PlistDictionaryRef record = value.toDictionary();
            if (!record)
                continue;
            state.m_records.append({ record, record->entries() });
            walk(childrenOf(record));
        }
    };
    walk(commands);
    return state;
}

void CommandTreeState::restore() const
{
    for (const auto &[list, items] : m_lists)
        list->items() = items;
    for (const auto &[record, entries] : m_records) {
        for (const QString &key : record->keys()) {
            if (!entries.contains(key))
                record->remove(key);
        }
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            record->set(it.key(), it.value());
    }
}

QList<PlistDictionaryRef> CommandTreeState::records() const
{
    QList<PlistDictionaryRef> records;
    records.reserve(m_records.size());
    for (const auto &[record, entries] : m_records)
        records.append(record);
    return records;
}

namespace TWBUndoHolding {

const QString kHoldingName = QStringLiteral(".undo-held");

QString folder()
{
    const QString path = FileSystem::joined(vl_chewableItemsFolderCreate(true), kHoldingName);
    if (const Result<void> made = FileSystem::makeFolder(path, 0700);
        !made && made.error().code() != EEXIST)
        return {};
    return path;
}

QString stepFolder()
{
    return FileSystem::joined(kHoldingName, VLUUID::UUID().stringValue());
}

Result<QString> stepPlace(const QString &step)
{
    const QString place = folder();
    const QString stepPlace = FileSystem::joined(vl_chewableItemsFolderCreate(true), step);
    if (place.isEmpty()
        || (!FileSystem::makeFolder(stepPlace, 0700) && !FileSystem::exists(stepPlace)))
        return TWBError(TWBLocalizedString(QStringLiteral("The holding place in the working folder "
                                                          "could not be made.")))
            .withFilePath(stepPlace);
    return stepPlace;
}

Result<QString> hold(const QString &path, const QString &place, quint64 serial)
{
    // The step's own count names it: the same file can be held by several steps in turn,
    // and one step can hold two files of the same name, or the same file again.
    const QString held = place + QLatin1Char('/') + QString::number(serial) + QLatin1Char('-')
        + QFileInfo(path).fileName();
    if (const Result<void> moved = FileSystem::renameNoReplace(path, held); !moved)
        return moved.error();
    return held;
}

// The place goes once it holds nothing, so a working folder without undo history is as it
// always was.
void removeFolderIfEmpty()
{
    ::rmdir(QFile::encodeName(vl_chewableItemsFolderCreate(true) + QStringLiteral("/.undo-held"))
                .constData());
}

Result<void> giveBack(const QString &held, const QString &path)
{
    const Result<void> moved = FileSystem::renameNoReplace(held, path);
    if (moved) {
        ::rmdir(QFile::encodeName(QFileInfo(held).path()).constData()); // the step's, if empty
        removeFolderIfEmpty();
    }
    return moved;
}

void discard(const QString &step)
{
    // The step's folder is renamed out of the holding place first, in one rename whatever
    // it holds, so the place can go now and is never emptied behind a step holding
    // something new there; the files go on another thread.
    const QString working = vl_chewableItemsFolderCreate(true);
    const QString held = FileSystem::joined(working, step);
    const QString leaving = FileSystem::joined(
        working, QStringLiteral(".undo-dropped-") + QFileInfo(step).fileName());
    if (FileSystem::renameNoReplace(held, leaving))
        FileSystem::removeTreeLater(leaving);
    else
        (void)FileSystem::removeTree(held);
    removeFolderIfEmpty();
}

} // namespace TWBUndoHolding

struct PlugInMoveLink
{
    PlugInUndoStep *steps[2] = { nullptr, nullptr }; // null once its stack dropped it
    QPointer<QUndoStack> stacks[2];
    QString names[2];
    bool running = false;
};

PlugInUndoStep::PlugInUndoStep(
    const QString &name, Action undo, Action redo, PlugInUndoFiles files, PlugInUndoContext context)
    : QUndoCommand(name), m_undo(std::move(undo)), m_redo(std::move(redo)),
      m_files(std::move(files)), m_context(std::move(context)),
      m_holdFolder(TWBUndoHolding::stepFolder())
{
}

PlugInUndoStep::~PlugInUndoStep()
{
    if (m_link)
        m_link->steps[m_side] = nullptr;
    // Whatever it still holds (given back files have left its folder).
    if (m_heldSome)
        TWBUndoHolding::discard(m_holdFolder);
}

void PlugInUndoStep::linkMove(PlugInUndoStep *source, QUndoStack *sourceStack,
    const QString &sourceName, PlugInUndoStep *destination, QUndoStack *destinationStack,
    const QString &destinationName)
{
    if (!source || !destination || source == destination)
        return;
    auto link = std::make_shared<PlugInMoveLink>();
    link->steps[0] = source;
    link->steps[1] = destination;
    link->stacks[0] = sourceStack;
    link->stacks[1] = destinationStack;
    link->names[0] = sourceName;
    link->names[1] = destinationName;
    source->m_link = link;
    source->m_side = 0;
    destination->m_link = link;
    destination->m_side = 1;
}

PlugInUndoStep::Partner PlugInUndoStep::partner(bool forRedo) const
{
    if (!m_link)
        return Partner::Unlinked;
    const int other = 1 - m_side;
    const PlugInUndoStep *step = m_link->steps[other];
    const QUndoStack *stack = m_link->stacks[other];
    if (!step || !stack)
        return Partner::Gone;
    const int next = forRedo ? stack->index() : stack->index() - 1;
    return stack->command(next) == step ? Partner::Ready : Partner::Behind;
}

QUndoStack *PlugInUndoStep::partnerStack() const
{
    return m_link ? m_link->stacks[1 - m_side].data() : nullptr;
}

QString PlugInUndoStep::partnerName() const
{
    return m_link ? m_link->names[1 - m_side] : QString();
}

void PlugInUndoStep::withPartner(bool redo, const std::function<void()> &own)
{
    const std::shared_ptr<PlugInMoveLink> link = m_link;
    if (!link || link->running || partner(redo) != Partner::Ready) {
        own();
        return;
    }
    link->running = true;
    QUndoStack *other = partnerStack();
    const auto follow = [other, redo] { redo ? other->redo() : other->undo(); };
    // The side that gets the commands back goes first: the side giving them up then finds
    // them held elsewhere and hands its watches on the files over.
    if ((m_side == 0) != redo) {
        own();
        follow();
    } else {
        follow();
        own();
    }
    link->running = false;
}

void PlugInUndoStep::undo()
{
    withPartner(false, [this] {
        m_done = false;
        moveFiles(false);
        if (m_undo)
            m_undo();
    });
}

void PlugInUndoStep::redo()
{
    m_done = true;
    // The edit was made before the push; only what the step takes away goes now.
    if (!m_pushed) {
        m_pushed = true;
        holdAway(m_files.heldWhileDone);
        return;
    }
    withPartner(true, [this] {
        m_done = true;
        moveFiles(true);
        if (m_redo)
            m_redo();
    });
}

void PlugInUndoStep::moveFiles(bool toDone)
{
    const auto report = [this](const QString &path, const QString &why) {
        if (m_context.problem)
            m_context.problem(TWBLocalizedFormat(QStringLiteral("“%@” could not be put back."),
                                  QFileInfo(path).fileName()),
                why);
    };
    // Renames first, in the order that undoes them.
    QList<QPair<QString, QString>> renames = m_files.renamed;
    if (!toDone)
        std::reverse(renames.begin(), renames.end());
    for (const auto &[from, to] : std::as_const(renames)) {
        const QString source = toDone ? from : to;
        const QString target = toDone ? to : from;
        if (const Result<void> moved = FileSystem::renameNoReplace(source, target); !moved) {
            report(source, moved.error().localizedDescription());
            continue;
        }
        if (m_context.moveWatch)
            m_context.moveWatch(source, target);
    }
    const QStringList &leaving = toDone ? m_files.heldWhileDone : m_files.heldWhileUndone;
    const QStringList &returning = toDone ? m_files.heldWhileUndone : m_files.heldWhileDone;
    for (const QString &path : returning) {
        const QString held = m_held.value(path);
        if (held.isEmpty())
            continue;
        if (const Result<void> given = TWBUndoHolding::giveBack(held, path))
            m_held.remove(path);
        else
            report(path, given.error().localizedDescription());
    }
    holdAway(leaving);
}

void PlugInUndoStep::holdAway(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // The holding place is made once for all of them: a delete of thousands of commands
    // is then one rename each.
    const Result<QString> place = TWBUndoHolding::stepPlace(m_holdFolder);
    // Something that is not there (a command that never had a folder) has nothing to hold.
    for (const QString &path : paths) {
        if (m_context.letGo)
            m_context.letGo(path);
        if (!place)
            continue;
        if (const Result<QString> held = TWBUndoHolding::hold(path, *place, m_holdCount++)) {
            m_held.insert(path, *held);
            m_heldSome = true;
        }
    }
}
