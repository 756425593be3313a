/*
 * Creates one set of actions for the File and Edit commands and puts them into menus built
 * separately for each window. Triggering an action reaches the DocumentController, or whichever
 * document is current at that moment, so nothing has to be rewired when the current document
 * changes. Signals from the controller and its documents lead to updateActions(), which recomputes
 * what is enabled, and to a refill of the recent-file menus still alive. An application's own
 * actions must be added before a menu is made, as existing menus do not pick them up.
 */
#include "ApplicationMenus.h"

#include "Document.h"
#include "DocumentController.h"
#include "LocalizedStrings.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QUndoGroup>

// Where the platform theme has no key (some give Save As and Quit none at all), the keys
// the Linux desktops use.
QList<QKeySequence> ApplicationMenus::standardShortcuts(QKeySequence::StandardKey key)
{
    // The platform's list is used whole when it has any entry; the cases below only fill a gap.
    // Other commands may end up without a shortcut.
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (!keys.isEmpty())
        return keys;
    switch (key) {
    case QKeySequence::SaveAs:
        return { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) };
    case QKeySequence::Quit:
        return { QKeySequence(Qt::CTRL | Qt::Key_Q) };
    case QKeySequence::Redo:
        return { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) };
    default:
        return {};
    }
}

ApplicationMenus::ApplicationMenus(DocumentController *controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    // Looks the document up at each trigger instead of capturing one, so the handlers below follow
    // the current document and do nothing for a document when there is none.
    auto current = [controller] { return controller->currentDocument(); };

    connect(makeAction(NewAction, QStringLiteral("&New"), QKeySequence::New), &QAction::triggered,
        controller, &DocumentController::newDocument);
    connect(makeAction(OpenAction, QStringLiteral("&Open…"), QKeySequence::Open),
        &QAction::triggered, controller, &DocumentController::openDocumentWithPanel);
    connect(makeAction(ClearRecentAction, QStringLiteral("Clear Menu"), QKeySequence::UnknownKey),
        &QAction::triggered, controller, &DocumentController::clearRecentDocuments);
    connect(makeAction(CloseAction, QStringLiteral("&Close"), QKeySequence::Close),
        &QAction::triggered, this, [current] {
            if (Document *document = current())
                document->closeDocument();
            else if (QWidget *window = QApplication::activeWindow())
                window->close(); // a window of no document, such as the preferences
        });
    connect(makeAction(SaveAction, QStringLiteral("&Save"), QKeySequence::Save),
        &QAction::triggered, this, [current] {
            if (Document *document = current())
                document->saveDocument();
        });
    connect(makeAction(SaveAsAction, QStringLiteral("Save &As…"), QKeySequence::SaveAs),
        &QAction::triggered, this, [current] {
            if (Document *document = current())
                document->saveDocumentAs();
        });
    connect(makeAction(RevertAction, QStringLiteral("Re&vert to Saved"), QKeySequence::UnknownKey),
        &QAction::triggered, this, [current] {
            if (Document *document = current())
                document->revertDocumentToSaved();
        });
    QAction *quit = makeAction(QuitAction, QStringLiteral("&Quit"), QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Both wait for a busy document's work and then go on.
    Document::keepShortcutsWhileBusy(action(CloseAction));
    Document::keepShortcutsWhileBusy(quit);
    connect(
        quit, &QAction::triggered, controller, &DocumentController::reviewUnsavedDocumentsAndQuit);

    QUndoGroup *group = controller->undoGroup();
    // The group's action brings its own text, enabled state and connection to the group; the first
    // two are kept and the connection is replaced below.
    QAction *undo = group->createUndoAction(this, TWBLocalizedString(QStringLiteral("Undo")));
    undo->setShortcuts(standardShortcuts(QKeySequence::Undo));
    undo->setObjectName(QStringLiteral("undoAction"));
    m_actions.insert(UndoAction, undo);
    // The group's actions follow its stack's text and state; the step itself goes through
    // the document, which may have an edit to end or a step to refuse.
    const auto throughDocument = [this, current, group](QAction *action, void (Document::*step)(),
                                     void (QUndoGroup::*stepOfGroup)()) {
        // Without this the group's own connection would remain, and one trigger would take two
        // steps.
        disconnect(action, &QAction::triggered, group, stepOfGroup);
        connect(action, &QAction::triggered, this, [current, group, step, stepOfGroup] {
            // The document takes the step only if its stack is the one the action's text
            // describes. When another stack is active in the group, or there is no document, the
            // group steps that stack itself.
            if (Document *document = current();
                document && document->undoStack() == group->activeStack())
                (document->*step)();
            else
                (group->*stepOfGroup)();
        });
    };
    throughDocument(undo, &Document::undo, &QUndoGroup::undo);
    QAction *redo = group->createRedoAction(this, TWBLocalizedString(QStringLiteral("Redo")));
    // Both of the desktops' redo keys, whichever the platform lists.
    QList<QKeySequence> redoKeys = standardShortcuts(QKeySequence::Redo);
    // If the platform lists only Ctrl+Shift+Z, Ctrl+Y is appended after it. The platform's keys
    // stay in front, and a key already listed is not added twice, which would make it ambiguous.
    for (const QKeySequence &key :
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) }) {
        if (!redoKeys.contains(key))
            redoKeys.append(key);
    }
    redo->setShortcuts(redoKeys);
    redo->setObjectName(QStringLiteral("redoAction"));
    m_actions.insert(RedoAction, redo);
    throughDocument(redo, &Document::redo, &QUndoGroup::redo);

    connect(controller, &DocumentController::currentDocumentChanged, this,
        &ApplicationMenus::updateActions);
    connect(controller, &DocumentController::documentAdded, this, &ApplicationMenus::watchDocument);
    connect(
        controller, &DocumentController::documentRemoved, this, &ApplicationMenus::updateActions);
    // Menus go away with their windows; their QPointers are then null and are skipped.
    connect(controller, &DocumentController::recentDocumentsChanged, this, [this] {
        for (const QPointer<QMenu> &menu : std::as_const(m_recentMenus)) {
            if (menu)
                fillRecentMenu(menu);
        }
    });
    connect(controller, &DocumentController::documentWindowAdded, this,
        [this](Document *, QMainWindow *window) {
            if (m_installAutomatically)
                installMenus(window);
        });
    // Documents already open sent their documentAdded before the connection above existed, so they
    // are watched here. This must come after the actions are made, because updateActions() uses
    // them without a null check.
    for (Document *document : controller->documents())
        watchDocument(document);
    // Sets the first state even when there are no documents and the loop did not run.
    updateActions();
}

ApplicationMenus::~ApplicationMenus() = default;

// The shortcut is an int because UnknownKey, meaning no shortcut, is passed through the same
// parameter as the standard keys.
QAction *ApplicationMenus::makeAction(StandardAction which, const QString &text, int shortcut)
{
    auto *action = new QAction(TWBLocalizedString(text), this);
    if (shortcut != QKeySequence::UnknownKey)
        action->setShortcuts(standardShortcuts(QKeySequence::StandardKey(shortcut)));
    // The object name is the enumerator's own name, such as "SaveAction", so renaming an
    // enumerator changes the name by which the action can be found.
    action->setObjectName(
        QString::fromLatin1(QMetaEnum::fromType<StandardAction>().valueToKey(which)));
    m_actions.insert(which, action);
    return action;
}

// The connections end by themselves when either side is destroyed. The last call covers the state
// the document already has.
void ApplicationMenus::watchDocument(Document *document)
{
    connect(document, &Document::editedChanged, this, &ApplicationMenus::updateActions);
    connect(document, &Document::displayNameChanged, this, &ApplicationMenus::updateActions);
    updateActions();
}

// Recomputes each state from scratch, so it can be called at any time and any number of times.
// Undo and Redo are left out, as the undo group keeps those current.
void ApplicationMenus::updateActions()
{
    Document *document = m_controller->currentDocument();
    action(SaveAction)->setEnabled(document);
    action(SaveAsAction)->setEnabled(document);
    // Close also serves windows without a document, so an active window is enough to enable it.
    action(CloseAction)->setEnabled(document || QApplication::activeWindow());
    // Reverting needs a saved file to go back to and changes to give up, so an untitled or
    // unedited document disables it.
    action(RevertAction)
        ->setEnabled(document && !document->isUntitled() && document->isDocumentEdited());
    action(ClearRecentAction)->setEnabled(!m_controller->recentDocumentPaths().isEmpty());
}

void ApplicationMenus::addFileActions(FileGroup group, const QList<QAction *> &actions)
{
    // Adds to what the group already holds, so repeated calls keep their order. The actions are
    // not reparented; they remain their creator's and must outlive their use here.
    m_fileActions[group] << actions;
}

void ApplicationMenus::addEditActions(const QList<QAction *> &actions)
{
    m_editActions << actions;
}

QMenu *ApplicationMenus::makeOpenRecentMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("Open &Recent")), parent);
    menu->setObjectName(QStringLiteral("openRecentMenu"));
    // Remembered so that later changes to the recent list reach this menu. The list holds
    // QPointers because the menu's parent may delete it.
    m_recentMenus.append(menu);
    fillRecentMenu(menu);
    return menu;
}

void ApplicationMenus::fillRecentMenu(QMenu *menu)
{
    // Items are rebuilt with the list; the shared Clear Menu action is only re-added.
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        // Deletion is deferred because the list may change while an item's own triggered signal is
        // still being delivered.
        if (item != action(ClearRecentAction))
            item->deleteLater();
    }
    const QStringList paths = m_controller->recentDocumentPaths();
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        // Two files of one name are told apart by their folders.
        const QString text = names.count(name) > 1
            ? QStringLiteral("%1 — %2").arg(name, QFileInfo(path).absolutePath())
            : name;
        QAction *item = menu->addAction(text);
        item->setData(path);
        item->setToolTip(path);
        // The path is captured by value, since the item outlives this loop and the local list.
        connect(item, &QAction::triggered, m_controller,
            [controller = m_controller, path] { controller->openRecentDocument(path); });
    }
    menu->addSeparator();
    menu->addAction(action(ClearRecentAction));
    // Clear Menu depends on whether the list is empty, which may just have changed.
    updateActions();
}

QMenu *ApplicationMenus::makeFileMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("&File")), parent);
    menu->setObjectName(QStringLiteral("fileMenu"));
    menu->addAction(action(NewAction));
    // value() gives an empty list for a group without actions, which adds nothing.
    menu->addActions(m_fileActions.value(AfterNew));
    menu->addAction(action(OpenAction));
    menu->addMenu(makeOpenRecentMenu(menu));
    menu->addActions(m_fileActions.value(AfterOpen));
    menu->addSeparator();
    menu->addAction(action(CloseAction));
    menu->addAction(action(SaveAction));
    menu->addAction(action(SaveAsAction));
    menu->addAction(action(RevertAction));
    menu->addActions(m_fileActions.value(AfterSave));
    menu->addSeparator();
    menu->addAction(action(QuitAction));
    // No signal is connected for a change of active window, on which Close depends, so the states
    // are refreshed just before the menu shows.
    connect(menu, &QMenu::aboutToShow, this, &ApplicationMenus::updateActions);
    return menu;
}

QMenu *ApplicationMenus::makeEditMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("&Edit")), parent);
    menu->setObjectName(QStringLiteral("editMenu"));
    menu->addAction(action(UndoAction));
    menu->addAction(action(RedoAction));
    // The separator is added only when something follows it.
    if (!m_editActions.isEmpty()) {
        menu->addSeparator();
        menu->addActions(m_editActions);
    }
    return menu;
}

void ApplicationMenus::installMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    // The object name set by makeFileMenu() marks a bar that has been done, so calling this twice
    // for a window does not double its menus. The menus are made with the bar as parent, so its
    // direct children are enough to search.
    if (bar->findChild<QMenu *>(QStringLiteral("fileMenu"), Qt::FindDirectChildrenOnly))
        return; // already there
    // Both menus go before the same action: a bar with Help becomes File, Help and then File,
    // Edit, Help. In an empty bar first is null, and insertMenu() then appends, which gives the
    // same order.
    QAction *first = bar->actions().value(0, nullptr);
    bar->insertMenu(first, makeFileMenu(bar));
    bar->insertMenu(first, makeEditMenu(bar));
}
