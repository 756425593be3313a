#pragma once

#include "PlistValue.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

class CommandTreeModel;
class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class VLBaseOutlineView;

// The search field above the command tree. Typed text shows the commands whose name or
// shortcut text holds it (case-insensitive); with Record Keys on, a pressed combination
// shows the commands with exactly that shortcut. Submenus of shown commands stay visible
// and open. Rows are only hidden, never taken out of the model, so editing while filtered
// works as always, and clearing the field brings the tree back as it was: the submenus open
// as before, the selection kept.
class CommandFilter : public QWidget
{
    Q_OBJECT

public:
    CommandFilter(VLBaseOutlineView *view, CommandTreeModel *model, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *recordKeysButton() const { return m_recordKeys; }
    // The line under the field naming the holders outside the tree (Show Same Shortcut).
    QLabel *holdersLabel() const { return m_holders; }

    bool isFiltering() const;
    // Only the commands with this encoded shortcut, with a line naming who else holds it.
    void showSameShortcut(const QString &encoded, const QString &outsideHolders);
    void clear();
    // Ctrl+F: the field takes the focus with its text selected.
    void focusField();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textEdited();
    void recordKeysToggled(bool on);
    void addClearButton();
    void setRecordedKeys(const QString &encoded);
    void apply();
    bool matches(const PlistDictionaryRef &command) const;
    void begin();
    void end();

    QPointer<VLBaseOutlineView> m_view;
    CommandTreeModel *m_model;
    QLineEdit *m_field = nullptr;
    QToolButton *m_recordKeys = nullptr;
    QLabel *m_holders = nullptr;
    QAction *m_clearAction = nullptr; // the field's own clear button
    QString m_recordedKeys; // encoded, in Record Keys mode
    bool m_active = false;
    // The tree as it was before filtering: which submenus were open.
    QList<PlistDictionaryRef> m_expandedBefore;
    // Records added while filtering: shown whatever the filter says.
    QSet<const PlistDictionary *> m_added;
};
