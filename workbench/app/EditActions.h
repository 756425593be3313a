#pragma once

#include <QObject>

class QAction;
class QWidget;

// Cut, Copy, Paste, Delete and Select All of the Edit menu. They act on whatever has the
// keyboard focus: a text field's own commands, or, for any other view, the key the command
// stands for, so views that handle those keys (the command tree) do their own editing.
// Each is enabled only where it would act. A list whose Delete key removes nothing (a
// read-only list) says so with the property "editMenuDeletes" set to false.
class EditActions : public QObject
{
    Q_OBJECT

public:
    enum Command { Cut, Copy, Paste, Delete, SelectAll };
    Q_ENUM(Command)

    explicit EditActions(QObject *parent = nullptr);

    QAction *action(Command command) const { return m_actions[command]; }
    QList<QAction *> actions() const;

public slots:
    // Enables the commands the focus widget can carry out now.
    void updateActions();

private:
    QAction *makeAction(Command command, const QString &text, const QKeySequence &shortcut);
    void perform(Command command);

    QAction *m_actions[SelectAll + 1] = {};
};
