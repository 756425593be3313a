#include "ApplicationMenus.h"
#include "CommandInspector.h"
#include "CommandTreeController.h"
#include "CommandTreeModel.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "EditorTests.h"
#include "PlugInDocument.h"
#include "PlugInDocumentModel.h"
#include "PlugInDocumentToolbar.h"
#include "PlugInDocumentWindow.h"
#include "PlugInWindows.h"
#include "TWBCommandTree.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VLBaseOutlineView.h"
#include "VLDoubleClickTextField.h"
#include "VLKeyEquivalentFieldEditor.h"

#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <functional>
#include <memory>

using namespace EditorTestSupport;

namespace {

// The records as text, in tree order, every key but the conflict flag (the check owns it)
// and a fallback input of "none" (the inspector stores it when it shows the command; it
// means what no fallback means).
QString dumpTree(const PlistArrayRef &list)
{
    QString text;
    for (const PlistValue &value : *list) {
        const PlistDictionaryRef record = value.toDictionary();
        text += QLatin1Char('{');
        for (auto it = record->entries().constBegin(); it != record->entries().constEnd(); ++it) {
            if (it.key() == TaviScriptPlugInKeyKeyEquivalentConflict
                || (it.key() == TaviScriptPlugInKeyFallbackInput
                    && it.value() == PlistValue(TaviScriptPlugInInputTypeNone)))
                continue;
            text += it.key() + QLatin1Char('=');
            text += it.value().isArray() ? dumpTree(it.value().toArray()) : it.value().toString();
            text += QLatin1Char(';');
        }
        text += QLatin1Char('}');
    }
    return text;
}

// Every file of the working folder with a digest of its bytes; the holding place counts
// as not there.
QStringList workingFiles()
{
    const QString root = folderOf(command("x", "x"));
    const QString working = QFileInfo(root).absolutePath();
    QStringList files;
    QDirIterator it(working, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(working.size() + 1);
        if (relative.startsWith(QLatin1String(".undo-held")) || relative.endsWith(".lock")
            || relative == QLatin1String("x"))
            continue;
        QFile file(path);
        QByteArray digest;
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        files.append(relative + QLatin1Char(' ') + QString::fromLatin1(digest));
    }
    files.sort();
    return files;
}

struct Snapshot
{
    QString tree;
    QStringList files;
    bool edited = false;
    bool operator==(const Snapshot &other) const
    {
        return tree == other.tree && files == other.files && edited == other.edited;
    }
};

Snapshot snapshot(PlugInDocument *document)
{
    return { dumpTree(document->commands()), workingFiles(), document->isDocumentEdited() };
}

char *describe(const Snapshot &s)
{
    return QTest::toString(QStringLiteral("%1 | %2 | edited %3")
                               .arg(s.tree, s.files.join(QLatin1Char(',')))
                               .arg(s.edited));
}

} // namespace

namespace QTest {
template<> char *toString(const Snapshot &s)
{
    return describe(s);
}
} // namespace QTest

// Undo and redo in the plug-in window, through Edit ▸ Undo and Redo and their keys.
class TestUndo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stepUndoneAndRedone_data();
    void stepUndoneAndRedone();
    void deletedCommandComesBackWhole();
    void undoneStepDroppedByANewEdit();
    void undoAfterSave();
    void undoAcrossDragBetweenWindows();
    void conflictFlagsFollowUndo();
    void redoKeys();

private:
    PlugInDocument *openWith(const QList<PlistDictionaryRef> &records);
    void select(PlugInDocument *document, const QList<PlistDictionaryRef> &records);
    QAction *undoAction() const { return m_menus->action(ApplicationMenus::UndoAction); }
    QAction *redoAction() const { return m_menus->action(ApplicationMenus::RedoAction); }
    void dropOn(PlugInDocument *from, PlugInDocument *to, bool copy);

    DocumentController *m_controller = nullptr;
    ApplicationMenus *m_menus = nullptr;
};

void TestUndo::initTestCase()
{
    TWBSetTemplateBundlePath(QStringLiteral(TWB_FIXTURES_DIR "/bundles/Template.taviplugin"));
    m_controller = new DocumentController(this);
    m_controller->addDocumentType(PlugInDocument::documentType());
    m_menus = new ApplicationMenus(m_controller, this);
    PlugInDocument::setFileOpener([](const QString &, QString *) { return true; });
}

void TestUndo::init()
{
    emptyWorkingFolder();
}

void TestUndo::cleanup()
{
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    for (Document *document : m_controller->documents())
        document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What the history held goes with the document.
    QCOMPARE(workingFolderEntries(), QStringList());
}

PlugInDocument *TestUndo::openWith(const QList<PlistDictionaryRef> &records)
{
    PlugInDocument *document = TestSupport::openUntitledPlugIn(m_controller);
    if (!document)
        return nullptr;
    const std::function<void(const PlistDictionaryRef &)> makeFolders
        = [&](const PlistDictionaryRef &record) {
              if (TWBIsSubmenu(record)) {
                  for (const PlistValue &child : *childrenOf(record))
                      makeFolders(child.toDictionary());
              } else if (!QFileInfo::exists(folderOf(record))) {
                  makeCommandFolder(record);
              }
          };
    for (const PlistDictionaryRef &record : records) {
        makeFolders(record);
        document->commands()->append(record);
    }
    document->validateShortcutsAndReload();
    document->documentWindow()->activateWindow();
    return document;
}

void TestUndo::select(PlugInDocument *document, const QList<PlistDictionaryRef> &records)
{
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    CommandTreeModel *model = document->commandTreeModel();
    view->setFocus();
    view->clearSelection();
    bool first = true;
    for (const PlistDictionaryRef &record : records) {
        const QModelIndex index = model->indexOfRecord(record);
        if (index.parent().isValid())
            view->expand(index.parent());
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton,
            first ? Qt::NoModifier : Qt::ControlModifier, view->visualRect(index).center());
        first = false;
    }
}

void TestUndo::dropOn(PlugInDocument *from, PlugInDocument *to, bool copy)
{
    VLBaseOutlineView *source = from->documentWindow()->commandOutlineView();
    std::unique_ptr<QMimeData> data(
        from->commandTreeModel()->mimeData(source->selectionModel()->selectedRows()));
    VLBaseOutlineView *target = to->documentWindow()->commandOutlineView();
    const QPoint point = target->viewport()->rect().bottomLeft() + QPoint(20, -4);
    const Qt::KeyboardModifiers modifiers = copy ? Qt::ControlModifier : Qt::NoModifier;
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(point, actions, data.get(), Qt::LeftButton, modifiers);
    QDropEvent drop(QPointF(point), actions, data.get(), Qt::LeftButton, modifiers);
    if (!copy) {
        enter.setDropAction(Qt::MoveAction);
        drop.setDropAction(Qt::MoveAction);
    }
    QApplication::sendEvent(target->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QApplication::sendEvent(target->viewport(), &drop);
    QVERIFY(drop.isAccepted());
}

void TestUndo::stepUndoneAndRedone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("actionName");
    QTest::newRow("add command") << "add command"
                                 << "Undo Add Command";
    QTest::newRow("add submenu") << "add submenu"
                                 << "Undo Add Submenu";
    QTest::newRow("rename") << "rename"
                            << "Undo Rename";
    QTest::newRow("shortcut set") << "shortcut set"
                                  << "Undo Shortcut";
    QTest::newRow("shortcut cleared") << "shortcut cleared"
                                      << "Undo Shortcut";
    QTest::newRow("delete one") << "delete one"
                                << "Undo Delete “Run”";
    QTest::newRow("delete selection") << "delete selection"
                                      << "Undo Delete";
    QTest::newRow("duplicate") << "duplicate"
                               << "Undo Duplicate";
    QTest::newRow("move by drag") << "move by drag"
                                  << "Undo Move";
    QTest::newRow("copy by drag") << "copy by drag"
                                  << "Undo Copy";
}

void TestUndo::stepUndoneAndRedone()
{
    QFETCH(QString, kind);
    QFETCH(QString, actionName);
    const PlistDictionaryRef run = command("Run", {}, "@r"), other = command("Other");
    const PlistDictionaryRef inside = command("Inside");
    const PlistDictionaryRef tools = submenu("Tools", { inside });
    PlugInDocument *document = openWith({ run, other, tools });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(run, "run.sh", "echo run\n"));
    PlugInDocumentWindow *window = document->documentWindow();
    VLBaseOutlineView *view = window->commandOutlineView();
    CommandTreeModel *model = document->commandTreeModel();
    const auto click = [&](const QString &identifier) {
        PlugInDocumentToolbar *toolbar = window->toolbar();
        QTest::mouseClick(
            toolbar->widgetForAction(toolbar->itemForIdentifier(identifier)), Qt::LeftButton);
    };
    const auto editShortcut = [&](const std::function<void(QWidget *)> &keys) {
        select(document, { run });
        const QModelIndex cell = model->indexOfRecord(run, CommandTreeModel::ShortcutColumn);
        view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        QTest::keyClick(view, Qt::Key_F2);
        auto *field = qobject_cast<VLKeyEquivalentFieldEditor *>(view->indexWidget(cell));
        QVERIFY(field);
        keys(field);
        QTest::keyClick(field, Qt::Key_Return);
    };
    const Snapshot before = snapshot(document);
    QVERIFY(!before.edited);

    if (kind == "add command" || kind == "add submenu") {
        select(document, { other });
        click(kind == "add command" ? PlugInDocumentToolbar::AddCommandItem
                                    : PlugInDocumentToolbar::AddSubmenuItem);
    } else if (kind == "rename") {
        select(document, { other });
        QTest::keyClick(view, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "Renamed");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(other->string(TaviScriptPlugInKeyName), QStringLiteral("Renamed"));
    } else if (kind == "shortcut set") {
        editShortcut([](QWidget *field) {
            QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        });
        QTRY_VERIFY(run->string(TaviScriptPlugInKeyKeyEquivalent) != QStringLiteral("@r"));
    } else if (kind == "shortcut cleared") {
        editShortcut([](QWidget *field) { QTest::keyClick(field, Qt::Key_Delete); });
        QTRY_COMPARE(run->string(TaviScriptPlugInKeyKeyEquivalent), QString());
    } else if (kind == "delete one" || kind == "delete selection") {
        select(document,
            kind == "delete one" ? QList<PlistDictionaryRef> { run }
                                 : QList<PlistDictionaryRef> { run, tools });
        QTest::keyClick(view, Qt::Key_Delete);
        QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
        QVERIFY(box);
        QVERIFY2(
            !box->informativeText().contains("cannot undo"), qPrintable(box->informativeText()));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(modalGone());
    } else if (kind == "duplicate") {
        select(document, { run });
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
    } else if (kind == "move by drag" || kind == "copy by drag") {
        select(document, { run });
        view->expand(model->indexOfRecord(tools));
        dropOn(document, document, kind == "copy by drag");
    }

    const Snapshot after = snapshot(document);
    QVERIFY(after.edited);
    QVERIFY(window->isWindowModified());
    QVERIFY(!(after == before));
    QCOMPARE(undoAction()->text(), actionName);
    QVERIFY(undoAction()->isEnabled());

    // Ctrl+Z in the tree, then Ctrl+Shift+Z.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(snapshot(document), before);
    QVERIFY(!window->isWindowModified());
    QCOMPARE(redoAction()->text(), QString(actionName).replace("Undo", "Redo"));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(snapshot(document), after);
    // And once more through the menu's actions.
    undoAction()->trigger();
    QCOMPARE(snapshot(document), before);
    redoAction()->trigger();
    QCOMPARE(snapshot(document), after);
}

void TestUndo::deletedCommandComesBackWhole()
{
    const PlistDictionaryRef run = command("Run"), keep = command("Keep");
    PlugInDocument *document = openWith({ run, keep });
    QVERIFY(document);
    QVERIFY(makeCommandFolder(run, "run.sh", "echo run\n"));
    run->set(TaviScriptPlugInKeyScript, QStringLiteral("run.sh"));
    QFile support(folderOf(run) + "/Support Files/data.txt");
    QVERIFY(support.open(QIODevice::WriteOnly));
    support.write("data\n");
    support.close();
    const QString uuid = run->string(TaviScriptPlugInKeyUUID);
    const QString folder = folderOf(run);

    select(document, { run });
    QTest::keyClick(document->documentWindow()->commandOutlineView(), Qt::Key_Delete);
    QMessageBox *box = waitForModal<QMessageBox>("deleteCommandAlert");
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(modalGone());
    QCOMPARE(names(document->commands()), QStringList({ "Keep" }));
    // Held, not in the command's place, until the step can no longer be undone.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(workingFolderEntries().contains(".undo-held"));

    undoAction()->trigger();
    QCOMPARE(names(document->commands()), QStringList({ "Run", "Keep" }));
    QCOMPARE(at(document->commands(), 0), run);
    QCOMPARE(run->string(TaviScriptPlugInKeyUUID), uuid);
    QCOMPARE(run->string(TaviScriptPlugInKeyScript), QStringLiteral("run.sh"));
    QFile script(folder + "/run.sh");
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(script.readAll(), QByteArray("echo run\n"));
    QVERIFY(QFileInfo::exists(folder + "/Support Files/data.txt"));
    QVERIFY(!workingFolderEntries().contains(".undo-held"));
    // The inspector shows it again.
    QCOMPARE(document->documentWindow()->commandTree()->selectedRecord(), run);
    QCOMPARE(document->documentWindow()->inspector()->scriptTextField()->text(),
        QStringLiteral("run.sh"));

    // Deleted again and the document closed: what the step held goes with it.
    redoAction()->trigger();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(workingFolderEntries().contains(".undo-held"));
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(workingFolderEntries(), QStringList());
}

void TestUndo::undoneStepDroppedByANewEdit()
{
    const PlistDictionaryRef keep = command("Keep");
    PlugInDocument *document = openWith({ keep });
    QVERIFY(document);
    select(document, { keep });
    QTest::mouseClick(
        document->documentWindow()->toolbar()->widgetForAction(
            document->documentWindow()->actionFor(PlugInDocumentWindow::Action::AddCommand)),
        Qt::LeftButton);
    const PlistDictionaryRef added = at(document->commands(), 1);
    const QString folder = folderOf(added);
    QVERIFY(QFileInfo::exists(folder));
    undoAction()->trigger();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(workingFolderEntries().contains(".undo-held"));
    // A new edit: the undone step can never be redone, and its folder goes.
    select(document, { keep });
    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!redoAction()->isEnabled());
    QVERIFY(!workingFolderEntries().contains(".undo-held"));
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUndo::undoAfterSave()
{
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    QTemporaryDir temp;
    PlugInDocumentModel *model = document->model();
    model->setAuthor("Me");
    model->setDescription("D");
    model->setBundleIdentifier("com.example.undo");
    model->setVersion("1");
    document->documentWindow()->fillIdentityFields();
    select(document, { a });
    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(document->isDocumentEdited());
    Error error;
    QVERIFY(document->saveToPath(temp.filePath("Undo.taviplugin"), document->fileType(),
        Document::SaveOperation::SaveAs, &error));
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!document->documentWindow()->isWindowModified());

    // Undoing past the save is an edit; redoing back to it is not.
    undoAction()->trigger();
    QCOMPARE(names(document->commands()), QStringList({ "A" }));
    QVERIFY(document->isDocumentEdited());
    QVERIFY(document->documentWindow()->isWindowModified());
    redoAction()->trigger();
    QVERIFY(!document->isDocumentEdited());
    QVERIFY(!document->documentWindow()->isWindowModified());

    // A watched file's change keeps the mark through undo.
    undoAction()->trigger();
    document->markEdited();
    redoAction()->trigger();
    QVERIFY(document->isDocumentEdited());

    // Revert clears the history.
    QVERIFY(document->revertToContentsOfPath(document->filePath(), document->fileType(), &error));
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!undoAction()->isEnabled());
    QVERIFY(!document->isDocumentEdited());
}

void TestUndo::undoAcrossDragBetweenWindows()
{
    const PlistDictionaryRef p = command("P"), q = command("Q");
    const PlistDictionaryRef r = command("R");
    PlugInDocument *source = openWith({ p, q });
    PlugInDocument *destination = openWith({ r });
    QVERIFY(source && destination);
    QVERIFY(makeCommandFolder(p, "p.sh", "p\n"));
    select(source, { p });
    dropOn(source, destination, false);
    QCOMPARE(names(source->commands()), QStringList({ "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P" }));
    QCOMPARE(source->undoStack()->undoText(), QStringLiteral("Move"));
    QCOMPARE(destination->undoStack()->undoText(), QStringLiteral("Move"));

    // Each window undoes its own side; the command's folder stays where both can use it.
    destination->undoStack()->undo();
    QCOMPARE(names(destination->commands()), QStringList({ "R" }));
    QVERIFY(!destination->isDocumentEdited());
    source->undoStack()->undo();
    QCOMPARE(names(source->commands()), QStringList({ "P", "Q" }));
    QCOMPARE(at(source->commands(), 0), p);
    QVERIFY(!source->isDocumentEdited());
    QVERIFY(QFileInfo::exists(folderOf(p) + "/p.sh"));

    source->undoStack()->redo();
    destination->undoStack()->redo();
    QCOMPARE(names(source->commands()), QStringList({ "Q" }));
    QCOMPARE(names(destination->commands()), QStringList({ "R", "P" }));
    QVERIFY(QFileInfo::exists(folderOf(p) + "/p.sh"));
}

void TestUndo::conflictFlagsFollowUndo()
{
    const PlistDictionaryRef one = command("One", {}, "~^@9");
    PlugInDocument *document = openWith({ one });
    QVERIFY(document);
    QVERIFY(!one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    select(document, { one });
    QTest::keyClick(
        document->documentWindow()->commandOutlineView(), Qt::Key_D, Qt::ControlModifier);
    const PlistDictionaryRef copy = at(document->commands(), 1);
    QVERIFY(one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    undoAction()->trigger();
    QVERIFY(!one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    redoAction()->trigger();
    QVERIFY(one->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    QVERIFY(copy->value(TaviScriptPlugInKeyKeyEquivalentConflict).toBool());
    const QModelIndex badge
        = document->commandTreeModel()->indexOfRecord(one, CommandTreeModel::ShortcutColumn);
    QVERIFY(badge.data(CommandTreeModel::AccessoryImageRole).isValid());
}

void TestUndo::redoKeys()
{
    const QList<QKeySequence> undo = undoAction()->shortcuts();
    const QList<QKeySequence> redo = redoAction()->shortcuts();
    QVERIFY(undo.contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    QVERIFY(redo.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    QVERIFY(redo.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    // Ctrl+Y redoes in the plug-in window.
    const PlistDictionaryRef a = command("A");
    PlugInDocument *document = openWith({ a });
    QVERIFY(document);
    select(document, { a });
    VLBaseOutlineView *view = document->documentWindow()->commandOutlineView();
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(names(document->commands()), QStringList({ "A" }));
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(names(document->commands()), QStringList({ "A", "A copy" }));
}

int runUndoTests(int argc, char **argv)
{
    TestUndo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_undo.moc"
