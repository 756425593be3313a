#pragma once

#include "PlistValue.h"
#include "VLIconTextFieldCell.h"

#include <functional>

class VLKeyEquivalentFieldEditor;

// The shortcut column's cell: shows the shortcut with its conflict badge, and edits it with
// the capture field. The field gets every key press (Escape and Tab included, which the
// standard cell would take for itself); Return commits, and so does leaving the field once
// a key was captured. The model receives the encoded shortcut built from the captured key
// under `keyEquivalentRole`, and gives the stored one there.
class ShortcutRecorderDelegate : public VLIconTextFieldCell
{
    Q_OBJECT

public:
    ShortcutRecorderDelegate(
        int accessoryImageRole, int keyEquivalentRole, QObject *parent = nullptr);

    // Who already holds an encoded shortcut, asked for the row being edited: one line, or
    // empty when nobody does.
    using HolderLookup = std::function<QString(const QModelIndex &index, const QString &encoded)>;
    void setHolderLookup(HolderLookup lookup) { m_holderLookup = std::move(lookup); }

    // Who would hold `encoded` besides `command` if the command took it: the host's menu
    // item, an installed plug-in's command or another command of the document, as one line;
    // empty when nobody does. The command record is left exactly as it was.
    static QString holderDescription(const PlistDictionaryRef &command, const QString &encoded,
        const PlistArrayRef &commands, const QString &documentPath);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    int m_keyEquivalentRole;
    HolderLookup m_holderLookup;
};
