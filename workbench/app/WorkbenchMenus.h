#pragma once

#include <QHash>
#include <QObject>

class ApplicationMenus;
class DocumentController;
class EditActions;
class QAction;
class QMainWindow;
class QMenu;
class QWidget;

// The menu bar every workbench window carries: File, Edit, the window's own menus, Window
// and Help. The document commands come from the document layer's shared actions; the
// application's own commands are made here and answered by the application's delegate.
class WorkbenchMenus : public QObject
{
    Q_OBJECT

public:
    enum Action {
        NewPlugInAction,
        NewPopAction,
        ImportTextMateAction,
        PreferencesAction,
        MinimizeAction,
        ZoomAction,
        BringAllToFrontAction,
        HelpAction,
        AboutAction,
    };
    Q_ENUM(Action)

    // Every document window the layer reports from now on gets the menus.
    WorkbenchMenus(
        DocumentController *documents, ApplicationMenus *standard, QObject *parent = nullptr);
    ~WorkbenchMenus() override;

    QAction *action(Action which) const { return m_actions.value(which); }
    EditActions *editActions() const { return m_edit; }

    // Puts the menus in the window's menu bar (once): File and Edit first, Window and Help
    // last.
    void installMenus(QMainWindow *window);
    // For a window without a menu bar (the preferences): the commands' keys work in it.
    void addWindowActions(QWidget *window);

private:
    QAction *makeAction(Action which, const QString &text, const QKeySequence &shortcut);
    QMenu *makeFileMenu(QWidget *parent);
    QMenu *makeEditMenu(QWidget *parent);
    QMenu *makeWindowMenu(QWidget *parent);
    QMenu *makeHelpMenu(QWidget *parent);
    void fillWindowMenu(QMenu *menu);

    ApplicationMenus *m_standard;
    EditActions *m_edit;
    QHash<Action, QAction *> m_actions; // children of this object
};
