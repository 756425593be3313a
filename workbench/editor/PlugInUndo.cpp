#include "PlugInUndo.h"

#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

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

QString hold(const QString &path, QString *why)
{
    const QString place = folder();
    if (place.isEmpty()) {
        if (why)
            *why = TWBLocalizedString(QStringLiteral("The holding place in the working folder "
                                                     "could not be made."));
        return {};
    }
    // A fresh name each time: the same file can be held by several steps in turn.
    const QString held = place + QLatin1Char('/') + VLUUID::UUID().stringValue() + QLatin1Char('-')
        + QFileInfo(path).fileName();
    if (const Result<void> moved = FileSystem::renameNoReplace(path, held); !moved) {
        if (why)
            *why = moved.error().localizedDescription();
        return {};
    }
    return held;
}

// The place goes once it holds nothing, so a working folder without undo history is as it
// always was.
void removeFolderIfEmpty()
{
    ::rmdir(QFile::encodeName(vl_chewableItemsFolderCreate(true) + QStringLiteral("/.undo-held"))
                .constData());
}

bool giveBack(const QString &held, const QString &path, QString *why)
{
    if (const Result<void> moved = FileSystem::renameNoReplace(held, path); !moved) {
        if (why)
            *why = moved.error().localizedDescription();
        return false;
    }
    removeFolderIfEmpty();
    return true;
}

void discard(const QString &held)
{
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::path(QFile::encodeName(held).toStdString()), ignored);
    removeFolderIfEmpty();
}

} // namespace TWBUndoHolding

PlugInUndoStep::PlugInUndoStep(
    const QString &name, Action undo, Action redo, PlugInUndoFiles files, PlugInUndoContext context)
    : QUndoCommand(name), m_undo(std::move(undo)), m_redo(std::move(redo)),
      m_files(std::move(files)), m_context(std::move(context))
{
}

PlugInUndoStep::~PlugInUndoStep()
{
    for (const QString &held : std::as_const(m_held))
        TWBUndoHolding::discard(held);
}

void PlugInUndoStep::undo()
{
    m_done = false;
    moveFiles(false);
    if (m_undo)
        m_undo();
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
    moveFiles(true);
    if (m_redo)
        m_redo();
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
        QString why;
        if (TWBUndoHolding::giveBack(held, path, &why))
            m_held.remove(path);
        else
            report(path, why);
    }
    holdAway(leaving);
}

void PlugInUndoStep::holdAway(const QStringList &paths)
{
    // Something that is not there (a command that never had a folder) has nothing to hold.
    for (const QString &path : paths) {
        if (m_context.letGo)
            m_context.letGo(path);
        const QString held = TWBUndoHolding::hold(path);
        if (!held.isEmpty())
            m_held.insert(path, held);
    }
}
