#include "ShortcutRecorderDelegate.h"

#include "ShortcutChecker.h"
#include "TaviScriptPlugInKeys.h"
#include "VLKeyEquivalentFieldEditor.h"

#include <QEvent>
#include <QPersistentModelIndex>

ShortcutRecorderDelegate::ShortcutRecorderDelegate(
    int accessoryImageRole, int keyEquivalentRole, QObject *parent)
    : VLIconTextFieldCell(accessoryImageRole, parent), m_keyEquivalentRole(keyEquivalentRole)
{
}

QWidget *ShortcutRecorderDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new VLKeyEquivalentFieldEditor(parent);
    connect(editor, &VLKeyEquivalentFieldEditor::commitRequested, this, [this, editor] {
        auto *self = const_cast<ShortcutRecorderDelegate *>(this);
        emit self->commitData(editor);
        emit self->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    });
    connect(editor, &VLKeyEquivalentFieldEditor::cancelRequested, this, [this, editor] {
        auto *self = const_cast<ShortcutRecorderDelegate *>(this);
        emit self->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    });
    return editor;
}

void ShortcutRecorderDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = qobject_cast<VLKeyEquivalentFieldEditor *>(editor);
    if (!field) {
        VLIconTextFieldCell::setEditorData(editor, index);
        return;
    }
    // The view sets the data again when the row's cells change under an open editor; a
    // captured key stays until it is committed.
    if (field->hasCapturedKey())
        return;
    field->setHolderLookup([this, row = QPersistentModelIndex(index)](const QString &encoded) {
        return m_holderLookup && row.isValid() ? m_holderLookup(row, encoded) : QString();
    });
    field->setKeyEquivalent(index.data(m_keyEquivalentRole).toString());
}

void ShortcutRecorderDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *field = qobject_cast<VLKeyEquivalentFieldEditor *>(editor);
    if (!field) {
        VLIconTextFieldCell::setModelData(editor, model, index);
        return;
    }
    // Nothing captured: the shortcut stays exactly as it was.
    if (!field->hasCapturedKey())
        return;
    // Cleared is the empty string, stored as such; a null one would read as no value.
    const QString encoded = field->keyEquivalent();
    model->setData(index, encoded.isNull() ? QStringLiteral("") : encoded, m_keyEquivalentRole);
}

bool ShortcutRecorderDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The standard cell takes Escape (revert), Tab (next cell) and Return before its editor
    // sees them; here they are keys to capture, and the field commits on Return itself.
    if (qobject_cast<VLKeyEquivalentFieldEditor *>(object)
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return false;
    return VLIconTextFieldCell::eventFilter(object, event);
}

QString ShortcutRecorderDelegate::holderDescription(const PlistDictionaryRef &command,
    const QString &encoded, const PlistArrayRef &commands, const QString &documentPath)
{
    if (!command || encoded.isEmpty())
        return QString();
    // The check answers for a record's own shortcut, so the record holds the combination
    // while it is asked and gets its own value back straight after; the flag is not set.
    const QString &key = TaviScriptPlugInKeyKeyEquivalent;
    const bool had = command->contains(key);
    const PlistValue before = command->value(key);
    command->set(key, encoded);
    const QString text = ShortcutChecker().takenText(command, commands, documentPath);
    if (had)
        command->set(key, before);
    else
        command->remove(key);
    return text;
}
