#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

class Document;
class DocumentController;
class QAction;
class QMainWindow;
class QMenu;
class QWidget;

// The standard File and Edit menus of a document application, with the desktop's usual
// shortcuts. The actions are shared by every window and act on the current document; each
// window gets menus of its own holding them.
class ApplicationMenus : public QObject
{
    Q_OBJECT

public:
    enum StandardAction {
        NewAction,
        OpenAction,
        ClearRecentAction,
        CloseAction,
        SaveAction,
        SaveAsAction,
        RevertAction,
        QuitAction,
        UndoAction,
        RedoAction,
    };
    Q_ENUM(StandardAction)
    // Where an application's own File actions go.
    enum FileGroup { AfterNew, AfterOpen, AfterSave };
    Q_ENUM(FileGroup)

    explicit ApplicationMenus(DocumentController *controller, QObject *parent = nullptr);
    ~ApplicationMenus() override;

    QAction *action(StandardAction which) const { return m_actions.value(which); }
    // The keys a standard command gets: the platform's own, else the usual ones.
    static QList<QKeySequence> standardShortcuts(QKeySequence::StandardKey key);
    // Adds actions to every File menu made from now on.
    void addFileActions(FileGroup group, const QList<QAction *> &actions);
    void addEditActions(const QList<QAction *> &actions);

    QMenu *makeFileMenu(QWidget *parent);
    QMenu *makeEditMenu(QWidget *parent);
    QMenu *makeOpenRecentMenu(QWidget *parent);
    // Puts File and Edit first in the window's menu bar.
    void installMenus(QMainWindow *window);
    // On (the default): every document window the controller reports gets the menus.
    void setInstallsMenusAutomatically(bool on) { m_installAutomatically = on; }

public slots:
    void updateActions();

private:
    QAction *makeAction(StandardAction which, const QString &text, int shortcut);
    void fillRecentMenu(QMenu *menu);
    void watchDocument(Document *document);

    DocumentController *m_controller;
    QHash<StandardAction, QAction *> m_actions; // children of this object
    QHash<FileGroup, QList<QAction *>> m_fileActions;
    QList<QAction *> m_editActions;
    QList<QPointer<QMenu>> m_recentMenus;
    bool m_installAutomatically = true;
};
