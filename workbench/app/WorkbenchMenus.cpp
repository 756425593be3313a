/*
 * Builds one set of shared actions and, for each document window, a fresh set of menus that show
 * them. The controller's signal for a new window leads to installMenus, which puts File, Edit,
 * Window and Help around the menus the window already has. The Window menu is rebuilt each time it
 * opens, from the windows on screen at that moment. Since the actions are shared, handlers look up
 * the active window when triggered instead of remembering one.
 */
#include "WorkbenchMenus.h"

#include "ApplicationMenus.h"
#include "Document.h"
#include "DocumentController.h"
#include "EditActions.h"
#include "LocalizedStrings.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QWindow>

namespace {

// Null while no window of the application is active, so callers test the result before using it.
QWidget *activeTopLevel()
{
    QWidget *active = QApplication::activeWindow();
    return active ? active->window() : nullptr;
}

// The windows the Window menu lists: visible ordinary windows, not dialogs or alerts.
QList<QWidget *> listedWindows()
{
    // Qt counts a minimized window as visible, so it stays in this list. Untitled windows are left
    // out, as their entries would be blank.
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window
            && !widget->windowTitle().isEmpty())
            windows << widget;
    }
    return windows;
}

// A window's title as the menu shows it: without the edited marker's placeholder and the
// application's name.
QString menuTitle(const QWidget *window)
{
    QString title = window->windowTitle();
    // In a Qt title "[*]" marks the edited state and a doubled one stands for the literal text.
    // The doubles are parked as \x01 before the single ones are removed, then put back once:
    // "a[*][*]b[*]" ends as "a[*]b".
    title.replace(QLatin1String("[*][*]"), QLatin1String("\x01"));
    title.remove(QLatin1String("[*]"));
    title.replace(QLatin1Char('\x01'), QLatin1String("[*]"));
    // A title that consists of the suffix alone is kept, since cutting it would leave an empty
    // entry. The comparison comes before the "&" doubling, which would otherwise spoil the match
    // for a name containing one.
    const QString suffix = QStringLiteral(" — ") + DocumentController::applicationName();
    if (title.endsWith(suffix) && title.size() > suffix.size())
        title.chop(suffix.size());
    // A single "&" would become a mnemonic.
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    return title;
}

} // namespace

// `standard` is used here and kept as a plain pointer, so it must be non-null and outlive the
// menus. Only Minimize, Zoom and Bring All to Front are connected here; the other actions do
// nothing until someone connects to them.
WorkbenchMenus::WorkbenchMenus(
    DocumentController *documents, ApplicationMenus *standard, QObject *parent)
    : QObject(parent), m_standard(standard), m_edit(new EditActions(this))
{
    makeAction(NewPlugInAction, QStringLiteral("&New Plug-in"), QKeySequence::New);
    makeAction(NewPopAction, QStringLiteral("New &Pop Document"), QKeySequence());
    makeAction(ImportTextMateAction, QStringLiteral("&Import TextMate…"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    QAction *preferences = makeAction(
        PreferencesAction, QStringLiteral("Pre&ferences…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The role lets a platform with an application menu, such as macOS, place the item there
    // without relying on its translated text. About gets its own role below.
    preferences->setMenuRole(QAction::PreferencesRole);
    QAction *minimize = makeAction(
        MinimizeAction, QStringLiteral("&Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimize, &QAction::triggered, this, [] {
        if (QWidget *window = activeTopLevel())
            window->showMinimized();
    });
    QAction *zoom = makeAction(ZoomAction, QStringLiteral("&Zoom"), QKeySequence());
    connect(zoom, &QAction::triggered, this, [] {
        if (QWidget *window = activeTopLevel())
            window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    QAction *front
        = makeAction(BringAllToFrontAction, QStringLiteral("Bring All to Front"), QKeySequence());
    // The active window is skipped in the loop and raised last, so it ends on top of the others.
    // Raising changes the stacking only.
    connect(front, &QAction::triggered, this, [] {
        QWidget *active = activeTopLevel();
        for (QWidget *window : listedWindows()) {
            if (window != active)
                window->raise();
        }
        if (active)
            active->raise();
    });
    QAction *about
        = makeAction(AboutAction, QStringLiteral("&About Tavi Workbench"), QKeySequence());
    makeAction(HelpAction, QStringLiteral("Tavi Workbench &Help"),
        QKeySequence(QKeySequence::HelpContents));
    about->setMenuRole(QAction::AboutRole);

    // Close shows Ctrl+W, the key the desktop's document applications use; Ctrl+F4 stays.
    m_standard->action(ApplicationMenus::CloseAction)
        ->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4) });

    // The document layer's own File and Edit menus are replaced by ours.
    m_standard->setInstallsMenusAutomatically(false);
    connect(documents, &DocumentController::documentWindowAdded, this,
        [this](Document *, QMainWindow *window) { installMenus(window); });
}

WorkbenchMenus::~WorkbenchMenus() = default;

// Takes the untranslated text and translates it here. The action belongs to this object, not to a
// menu, so it outlives the windows that show it.
QAction *WorkbenchMenus::makeAction(Action which, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(TWBLocalizedString(text), this);
    action->setShortcut(shortcut);
    // The object name is the enumerator's name with a small first letter: NewPlugInAction becomes
    // "newPlugInAction". Renaming an enumerator therefore changes the name by which the action can
    // be found.
    QString name = QString::fromLatin1(QMetaEnum::fromType<Action>().valueToKey(which));
    name[0] = name[0].toLower();
    action->setObjectName(name);
    m_actions.insert(which, action);
    return action;
}

// Called once per window: the menu belongs to `parent`, while addAction takes no ownership of the
// shared actions, so deleting one window's menu leaves them to the others.
QMenu *WorkbenchMenus::makeFileMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("&File")), parent);
    // installMenus looks for this very name to tell that a bar already has its menus; the two must
    // change together.
    menu->setObjectName(QStringLiteral("fileMenu"));
    menu->addAction(action(NewPlugInAction));
    menu->addAction(action(NewPopAction));
    menu->addSeparator();
    menu->addAction(m_standard->action(ApplicationMenus::OpenAction));
    menu->addMenu(m_standard->makeOpenRecentMenu(menu));
    menu->addSeparator();
    menu->addAction(action(ImportTextMateAction));
    menu->addSeparator();
    menu->addAction(m_standard->action(ApplicationMenus::SaveAction));
    menu->addAction(m_standard->action(ApplicationMenus::SaveAsAction));
    menu->addAction(m_standard->action(ApplicationMenus::RevertAction));
    menu->addSeparator();
    menu->addAction(m_standard->action(ApplicationMenus::CloseAction));
    menu->addAction(m_standard->action(ApplicationMenus::QuitAction));
    // The shared actions serve every window, so their state is brought up to date just before the
    // menu is seen.
    connect(menu, &QMenu::aboutToShow, m_standard, &ApplicationMenus::updateActions);
    return menu;
}

QMenu *WorkbenchMenus::makeEditMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("&Edit")), parent);
    menu->setObjectName(QStringLiteral("editMenu"));
    menu->addAction(m_standard->action(ApplicationMenus::UndoAction));
    menu->addAction(m_standard->action(ApplicationMenus::RedoAction));
    menu->addSeparator();
    // This group holds Select All, before which installMenus later inserts a window's Duplicate.
    menu->addActions(m_edit->actions());
    menu->addSeparator();
    menu->addAction(action(PreferencesAction));
    connect(menu, &QMenu::aboutToShow, m_edit, &EditActions::updateActions);
    return menu;
}

QMenu *WorkbenchMenus::makeWindowMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("&Window")), parent);
    menu->setObjectName(QStringLiteral("windowMenu"));
    // The menu is the sender, so the connection ends with it and the captured pointer is not used
    // afterwards. The direct call below gives the menu its entries before it is first opened.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillWindowMenu(menu); });
    fillWindowMenu(menu);
    return menu;
}

// Empties the menu and builds it again. With two windows listed it holds Minimize, Zoom, a
// separator, the two titles, a separator and Bring All to Front; with none, the first separator is
// left out.
void WorkbenchMenus::fillWindowMenu(QMenu *menu)
{
    // actions() returns a copy of the list, so removing items does not disturb the loop.
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        // Separators and window entries were made by this menu and are its children, so they are
        // deleted, or they would pile up with each opening. The shared actions have another parent
        // and are only taken out.
        if (item->parent() == menu)
            item->deleteLater();
    }
    menu->addAction(action(MinimizeAction));
    menu->addAction(action(ZoomAction));
    const QList<QWidget *> windows = listedWindows();
    QWidget *active = activeTopLevel();
    if (!windows.isEmpty())
        menu->addSeparator();
    for (QWidget *window : windows) {
        QAction *item = menu->addAction(menuTitle(window));
        item->setCheckable(true);
        item->setChecked(window == active);
        // With the window as context, the connection goes when the window is destroyed, so an
        // entry left from an earlier fill cannot reach a deleted window.
        connect(item, &QAction::triggered, window, [window] {
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
    menu->addSeparator();
    menu->addAction(action(BringAllToFrontAction));
    action(MinimizeAction)->setEnabled(active != nullptr);
    action(ZoomAction)->setEnabled(active != nullptr);
}

QMenu *WorkbenchMenus::makeHelpMenu(QWidget *parent)
{
    auto *menu = new QMenu(TWBLocalizedString(QStringLiteral("&Help")), parent);
    menu->setObjectName(QStringLiteral("helpMenu"));
    menu->addAction(action(HelpAction));
    menu->addSeparator();
    menu->addAction(action(AboutAction));
    return menu;
}

void WorkbenchMenus::installMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    if (bar->findChild<QMenu *>(QStringLiteral("fileMenu"), Qt::FindDirectChildrenOnly))
        return; // already there
    // Null when the bar is empty, and insertMenu then appends. File and Edit both go before this
    // same action, which keeps their order: a bar holding only View becomes File, Edit, View,
    // Window, Help.
    QAction *first = bar->actions().value(0, nullptr);
    bar->insertMenu(first, makeFileMenu(bar));
    QMenu *edit = makeEditMenu(bar);
    bar->insertMenu(first, edit);
    // A window's own Duplicate (the plug-in window has one) stands beside Delete, where
    // users look for it; the window keeps its enabling.
    if (QAction *duplicate = window->findChild<QAction *>(
            QStringLiteral("duplicateAction"), Qt::FindDirectChildrenOnly))
        edit->insertAction(m_edit->action(EditActions::SelectAll), duplicate);
    bar->addMenu(makeWindowMenu(bar));
    bar->addMenu(makeHelpMenu(bar));
}

void WorkbenchMenus::addWindowActions(QWidget *window)
{
    // An action's shortcut works in the windows it has been added to. Of the actions made here,
    // exactly those with a key are listed; New Pop Document, Zoom, Bring All to Front and About
    // have none.
    window->addActions({ action(NewPlugInAction), action(ImportTextMateAction),
        action(PreferencesAction), action(HelpAction), action(MinimizeAction),
        m_standard->action(ApplicationMenus::OpenAction),
        m_standard->action(ApplicationMenus::CloseAction),
        m_standard->action(ApplicationMenus::QuitAction) });
}
