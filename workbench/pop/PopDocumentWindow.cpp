/*
 * Drives one document window: edits go from the widgets to the document, and the document's
 * signals bring the result back to the fields, tables and buttons. The constructor builds the
 * models and makes the connections, then fills in the first state itself. Buttons, menu actions
 * and the Delete key share the same add and remove methods, so a command behaves alike wherever it
 * starts. Size fields need more state, because a number is stored while it is still being typed
 * and may have to be taken back. Methods check the guarded document pointer, since the document
 * can go before the window.
 */
#include "PopDocumentWindow.h"

#include "Alert.h"
#include "ContextMenu.h"
#include "DocumentController.h"
#include "IdentifierStackTableModel.h"
#include "LocalizedStrings.h"
#include "PopDocument.h"
#include "ResourceTableModel.h"
#include "TWBError.h"
#include "VelmoCore.h"
#include "ui_PopDocument.h"

#include <QAbstractButton>
#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpressionValidator>

// The document must exist here, as the models and connections are made from it directly. The
// window keeps only a QPointer and does not own it.
PopDocumentWindow::PopDocumentWindow(PopDocument *document, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::PopDocument>()), m_document(document)
{
    m_ui->setupUi(this);

    // Whole numbers that fit the document's 64-bit fields; out-of-range text is not taken.
    auto *wholeNumbers = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[+-]?[0-9]{0,19}")), this);
    // The pattern also accepts an empty field or a lone sign. QLineEdit emits editingFinished only
    // for acceptable text, so such leftovers still reach showProperties, which puts the stored
    // number back.
    m_ui->oWidthField->setValidator(wholeNumbers);
    m_ui->oHeightField->setValidator(wholeNumbers);
    connect(m_ui->oWidthField, &QLineEdit::textEdited, this,
        [this] { sizeFieldEdited(m_ui->oWidthField, &PopDocument::setWidth); });
    connect(m_ui->oHeightField, &QLineEdit::textEdited, this,
        [this] { sizeFieldEdited(m_ui->oHeightField, &PopDocument::setHeight); });
    for (QLineEdit *field : { m_ui->oWidthField, m_ui->oHeightField }) {
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            // The typing record ends with the edit, so the next one notes a new value to fall back
            // on. After that, showProperties replaces any text that is not the stored number.
            m_sizeEditing.remove(field);
            showProperties();
        });
    }
    // The mode is stored at each keystroke and needs no record as the sizes do, since no text is
    // refused here.
    connect(m_ui->oModeIdentifierField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_document)
            m_document->setModeIdentifier(text);
    });
    connect(document, &PopDocument::propertiesChanged, this, &PopDocumentWindow::showProperties);

    QTableView *stacks = m_ui->oIdentifierStackTable;
    m_identifierStackModel = new IdentifierStackTableModel(document, this);
    // The model has to be set before the selection connections below: setModel gives the view a
    // new selection model, and connections to the earlier one would no longer report anything.
    stacks->setModel(m_identifierStackModel);
    stacks->setAcceptDrops(false);
    stacks->installEventFilter(this);
    connect(stacks->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &PopDocumentWindow::identifierStackSelectionDidChange);
    connect(stacks->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &PopDocumentWindow::updateButtons);

    QTableView *resources = m_ui->oResourcesTable;
    m_resourcesController = new ResourceTableModel(document, this);
    resources->setModel(m_resourcesController);
    resources->setDragDropMode(QAbstractItemView::DropOnly);
    resources->setAcceptDrops(true);
    resources->viewport()->setAcceptDrops(true);
    resources->setDropIndicatorShown(false); // drops always go to the end of the list
    // A stretched last section overrides its own resize mode, so stretching is off for the two
    // modes below to hold.
    resources->horizontalHeader()->setStretchLastSection(false);
    resources->horizontalHeader()->setSectionResizeMode(
        ResourceTableModel::NameColumn, QHeaderView::Stretch);
    resources->horizontalHeader()->setSectionResizeMode(
        ResourceTableModel::KindColumn, QHeaderView::ResizeToContents);
    // The header sizes that column only when the columns change; the kinds come with rows.
    const auto fitKinds
        = [resources] { resources->resizeColumnToContents(ResourceTableModel::KindColumn); };
    connect(m_resourcesController, &QAbstractItemModel::rowsInserted, resources, fitKinds);
    connect(m_resourcesController, &QAbstractItemModel::rowsRemoved, resources, fitKinds);
    connect(m_resourcesController, &QAbstractItemModel::modelReset, resources, fitKinds);
    connect(m_resourcesController, &QAbstractItemModel::dataChanged, resources, fitKinds);
    resources->installEventFilter(this);
    // Key presses arrive at the table but drag and drop events at its viewport, so eventFilter has
    // to watch both.
    resources->viewport()->installEventFilter(this);
    connect(resources, &QAbstractItemView::doubleClicked, this,
        &PopDocumentWindow::resourceTableViewDidDoubleClick);
    connect(resources->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &PopDocumentWindow::updateButtons);
    // Drops are taken by the model, which has no window to show an alert in; it reports refused
    // items here, and they get the same alert as those from the Add command.
    connect(m_resourcesController, &ResourceTableModel::itemsRefused, this,
        &PopDocumentWindow::presentRefusedItems);
    connect(m_resourcesController, &ResourceTableModel::renameFailed, this,
        [this](const Error &error) { Alert::presentError(error, this); });

    connect(m_ui->oAddIdentifierStackButton, &QPushButton::clicked, this,
        &PopDocumentWindow::addIdentifierStack);
    connect(m_ui->oRemoveIdentifierStackButton, &QPushButton::clicked, this,
        &PopDocumentWindow::removeSelectedIdentifierStacks);
    connect(
        m_ui->oAddResourceButton, &QPushButton::clicked, this, &PopDocumentWindow::addResources);
    connect(m_ui->oRemoveResourceButton, &QPushButton::clicked, this,
        &PopDocumentWindow::removeSelectedResources);
    for (QAbstractItemModel *model : { static_cast<QAbstractItemModel *>(m_identifierStackModel),
             static_cast<QAbstractItemModel *>(m_resourcesController) }) {
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PopDocumentWindow::updateButtons);
        // Qt's selection model does not emit selectionChanged when a model reset clears it, so
        // without this the Remove buttons could stay enabled with nothing selected.
        connect(model, &QAbstractItemModel::modelReset, this, &PopDocumentWindow::updateButtons);
    }

    m_addIdentifierStackAction
        = makeAction(TWBLocalizedString(QStringLiteral("Add Identifier Stack")),
            "addIdentifierStackAction", [this] { addIdentifierStack(); });
    m_removeIdentifierStackAction = makeAction(TWBLocalizedString(QStringLiteral("Remove")),
        "removeIdentifierStackAction", [this] { removeSelectedIdentifierStacks(); });
    m_addResourcesAction = makeAction(TWBLocalizedString(QStringLiteral("Add…")),
        "addResourcesAction", [this] { addResources(); });
    m_openResourceAction = makeAction(
        TWBLocalizedString(QStringLiteral("Open")), "openResourceAction", [this, resources] {
            // Each selected row is opened on its own, so several failures give an alert each.
            for (const QModelIndex &row : resources->selectionModel()->selectedRows())
                resourceTableViewDidDoubleClick(row);
        });
    m_renameResourceAction = makeAction(
        TWBLocalizedString(QStringLiteral("Rename")), "renameResourceAction", [resources] {
            // The user may have clicked another column, so the edit is moved to the name in the
            // same row.
            resources->edit(
                resources->currentIndex().siblingAtColumn(ResourceTableModel::NameColumn));
        });
    m_removeResourceAction = makeAction(TWBLocalizedString(QStringLiteral("Remove")),
        "removeResourceAction", [this] { removeSelectedResources(); });
    stacks->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(stacks, &QWidget::customContextMenuRequested, this,
        &PopDocumentWindow::showIdentifierStackMenu);
    resources->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(resources, &QWidget::customContextMenuRequested, this,
        &PopDocumentWindow::showResourceMenu);

    // The signals connected above report later changes only, so the first state is filled in by
    // hand.
    showProperties();
    updateButtons();
}

// The window is both parent and connection context, so the action and its connection end with it.
// Qt drops the checked flag of triggered, which lets a slot without arguments be used.
QAction *PopDocumentWindow::makeAction(
    const QString &text, const char *name, std::function<void()> slot)
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, std::move(slot));
    return action;
}

void PopDocumentWindow::showIdentifierStackMenu(const QPoint &position)
{
    QTableView *table = m_ui->oIdentifierStackTable;
    ContextMenu::popUp(table, position,
        { m_addIdentifierStackAction, nullptr, m_removeIdentifierStackAction }, [this, table] {
            // Enabling is worked out from the selection when this callback runs, not kept up to
            // date in between as updateButtons does for the buttons.
            m_removeIdentifierStackAction->setEnabled(table->selectionModel()->hasSelection());
        });
}

void PopDocumentWindow::showResourceMenu(const QPoint &position)
{
    QTableView *table = m_ui->oResourcesTable;
    ContextMenu::popUp(table, position,
        { m_addResourcesAction, nullptr, m_openResourceAction, m_renameResourceAction, nullptr,
            m_removeResourceAction },
        [this, table] {
            // selectedRows gives one index for a fully selected row, so a resource counts once and
            // not once per column. With three rows selected, Open and Remove are enabled and
            // Rename is not, as only one name can be edited at a time.
            const int selected = int(table->selectionModel()->selectedRows().size());
            m_openResourceAction->setEnabled(selected > 0);
            m_renameResourceAction->setEnabled(selected == 1);
            m_removeResourceAction->setEnabled(selected > 0);
        });
}

// Members such as m_ui are destroyed after this body but before the base class deletes the child
// widgets. A slot run by a late signal would then use fields that are gone, so the connections are
// cut here.
PopDocumentWindow::~PopDocumentWindow()
{
    // Children still signal while QWidget takes them down (a field losing focus finishes
    // editing); this object is no longer a window by then.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    // The search above covers only this window's children, and the document is not made as one, so
    // its connection is cut separately.
    if (m_document)
        m_document->disconnect(this);
}

QTableView *PopDocumentWindow::identifierStackTable() const
{
    return m_ui->oIdentifierStackTable;
}

QTableView *PopDocumentWindow::resourcesTable() const
{
    return m_ui->oResourcesTable;
}

// Runs at the start, on every property change and when a size edit ends. It is therefore also
// called in the middle of typing, so it must leave a field alone that already agrees with the
// document.
void PopDocumentWindow::showProperties()
{
    if (!m_document)
        return;
    // A field keeps what the user typed while it means the same number.
    auto show = [](QLineEdit *field, qint64 value) {
        bool ok = false;
        const qint64 shown = field->text().toLongLong(&ok);
        // With 7 stored, a typed “007” or “+7” stays as it is. Empty text or a lone “-” is no
        // number, so it is replaced by “7”.
        if (!ok || shown != value)
            field->setText(QString::number(value));
    };
    show(m_ui->oWidthField, m_document->width());
    show(m_ui->oHeightField, m_document->height());
    const QString mode = m_document->modeIdentifier().value_or(QString());
    // setText moves the cursor to the end, which would disturb typing in the middle of the text,
    // so equal text is not set again.
    if (m_ui->oModeIdentifierField->text() != mode)
        m_ui->oModeIdentifierField->setText(mode);
}

// Called for each edit by the user. The setter also tells which field is meant: comparing it with
// setWidth selects the value to read and the wording of the alert.
void PopDocumentWindow::sizeFieldEdited(QLineEdit *field, void (PopDocument::*set)(qint64))
{
    if (!m_document)
        return;
    const qint64 current
        = set == &PopDocument::setWidth ? m_document->width() : m_document->height();
    // The value before the number now being typed (a fresh edit, or one that replaced the
    // text rather than adding to it), put back when a number that does not fit is typed.
    const QString text = field->text();
    SizeEditing &editing = m_sizeEditing[field];
    // Suppose 640 is stored and the user selects it all and types “12”. At “1” the record starts
    // with 640 as the value before; “12” begins with “1”, so 640 is kept although the document
    // already holds 1. Deleting a digit breaks the prefix, and the value stored at that moment
    // becomes the new fallback.
    if (!editing.started || !text.startsWith(editing.text)) {
        editing.started = true;
        editing.before = current;
    }
    editing.text = text;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Storing at once means the document follows the typing, so the steps on the way to a number
    // are stored too.
    if (ok) {
        (m_document->*set)(value);
        return;
    }
    // Empty, or a sign alone: still being typed. Digits that overflow are refused: the
    // format holds 64-bit whole numbers, and keeping the digits that fit would change the
    // number without a word.
    static const QRegularExpression digits(QStringLiteral("[0-9]"));
    // Nothing is stored for such text, so the document keeps its last number until more is typed
    // or the edit ends.
    if (!text.contains(digits))
        return;
    // Nineteen digits pass the validator but can still overflow: 9223372036854775808 is one too
    // many. Taking the record out also ends this edit, so the next keystroke notes its own
    // fallback.
    const qint64 before = m_sizeEditing.take(field).before;
    (m_document->*set)(before);
    // setText does not emit textEdited, so putting the number back does not call this method
    // again.
    field->setText(QString::number(before));
    QMessageBox *box = Alert::make(this, QMessageBox::Warning,
        TWBLocalizedFormat(set == &PopDocument::setWidth
                ? QStringLiteral("The width “%1” is too large.")
                : QStringLiteral("The height “%1” is too large."),
            text),
        TWBLocalizedString(QStringLiteral("A Pop package holds whole numbers from "
                                          "-9223372036854775808 to 9223372036854775807.")));
    box->setObjectName(QStringLiteral("sizeOutOfRangeAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(TWBLocalizedString(QStringLiteral("OK")));
    Alert::open(box);
}

// Only the Remove buttons depend on the selection.
void PopDocumentWindow::updateButtons()
{
    m_ui->oRemoveIdentifierStackButton->setEnabled(
        m_ui->oIdentifierStackTable->selectionModel()->hasSelection());
    m_ui->oRemoveResourceButton->setEnabled(
        m_ui->oResourcesTable->selectionModel()->hasSelection());
}

void PopDocumentWindow::identifierStackSelectionDidChange()
{
    QTableView *table = m_ui->oIdentifierStackTable;
    const QItemSelectionModel *selection = table->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    if (!m_document || rows.isEmpty())
        return;
    // The row selected last: the current one, when it is among the selected.
    const QModelIndex current = selection->currentIndex();
    // With rows 1 and 4 selected and the cursor on 4, row 4 is used. A Ctrl-click can deselect the
    // current row while others stay selected; then the last row in the list stands in for it.
    const int row = current.isValid() && selection->isRowSelected(current.row())
        ? current.row()
        : rows.constLast().row();
    const IdentifierStackRef stack = m_document->objectInIdentifierStacksAtIndex(row);
    // Only a stack without text opens its editor, so selecting a filled one, for instance to
    // remove it, does not start an edit.
    if (stack && stack->text().isEmpty())
        table->edit(m_identifierStackModel->index(row, 0));
}

void PopDocumentWindow::addIdentifierStack()
{
    if (!m_document)
        return;
    // The count is taken before the insertion, so it is the index the new stack gets: with three
    // stacks the new row is 3. The model must have that row before an index for it can be made
    // below.
    const qsizetype row = m_document->countOfIdentifierStacks();
    m_document->insertObjectInIdentifierStacksAtIndex(std::make_shared<IdentifierStack>(), row);
    QTableView *table = m_ui->oIdentifierStackTable;
    table->setFocus();
    // Selecting the new, empty stack opens it for editing.
    table->selectionModel()->setCurrentIndex(m_identifierStackModel->index(int(row), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PopDocumentWindow::removeSelectedIdentifierStacks()
{
    if (!m_document)
        return;
    // The rows are collected as plain numbers and handed over in one call, since each removal
    // would shift the rows after it and change the selection being read.
    QList<qsizetype> rows;
    for (const QModelIndex &index : m_ui->oIdentifierStackTable->selectionModel()->selectedRows())
        rows.append(index.row());
    m_document->removeIdentifierStacksAtIndexes(rows);
}

void PopDocumentWindow::addResources()
{
    if (!m_document || !m_document->controller())
        return;
    // The callback must not rely on the window or the document still being there when it runs, so
    // it holds a guarded pointer and checks both first.
    QPointer<PopDocumentWindow> self(this);
    // A resource may be a folder.
    m_document->controller()->runAddFilesPanel(this,
        TWBLocalizedString(QStringLiteral("Add Resources")), true,
        [self](const QStringList &paths) {
            if (!self || !self->m_document)
                return;
            // Refusals are gathered over all chosen paths and shown in one alert.
            QStringList refused;
            self->m_document->addResourcesFromPaths(paths, &refused);
            if (!refused.isEmpty())
                self->presentRefusedItems(refused);
        });
}

void PopDocumentWindow::removeSelectedResources()
{
    if (!m_document)
        return;
    QList<qsizetype> rows;
    for (const QModelIndex &index : m_ui->oResourcesTable->selectionModel()->selectedRows())
        rows.append(index.row());
    m_document->removeResourcesAtIndexes(rows);
}

// Serves both the double-click and the Open action, which calls it once for each selected row.
void PopDocumentWindow::resourceTableViewDidDoubleClick(const QModelIndex &index)
{
    if (!m_document || !index.isValid())
        return;
    if (const Result<void> opened = m_document->openResourceAtIndex(index.row()); !opened)
        Alert::presentError(opened.error(), this);
}

// Takes one reason per refused item and puts each on its own line below a shared message.
void PopDocumentWindow::presentRefusedItems(const QStringList &reasons)
{
    const Error error(TWBErrorDomain, 1,
        TWBLocalizedString(QStringLiteral("Some items could not be added as "
                                          "resources.")),
        reasons.join(QLatin1Char('\n')));
    Alert::presentError(error, this);
}

bool PopDocumentWindow::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *stacks = m_ui->oIdentifierStackTable;
    QTableView *resources = m_ui->oResourcesTable;
    if (event->type() == QEvent::KeyPress && (watched == stacks || watched == resources)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only the bare key removes rows; with a modifier the key goes on to the table. While a
        // cell is being edited, keys go first to the editor and delete text there. Returning true
        // keeps the table from handling the key as well.
        if (vl_isDeleteOrForwardDelete(key) && key->modifiers() == Qt::NoModifier) {
            if (watched == stacks)
                removeSelectedIdentifierStacks();
            else
                removeSelectedResources();
            return true;
        }
    }
    if (watched == resources->viewport()
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
            || event->type() == QEvent::Drop)) {
        // A resource is always a copy: a drop must never let its source remove the original.
        // The view's own handling answers with the proposed action (a file manager's Move),
        // so the table's drops are answered here, and a source that cannot copy is refused.
        auto *drop = static_cast<QDropEvent *>(event);
        // A source offering Copy and Move is accepted even if it proposes Move; one offering only
        // Move fails the first test. The model then judges the data, with -1 for row and column as
        // no particular cell is meant.
        const bool copies = (drop->possibleActions() & Qt::CopyAction)
            && m_resourcesController->canDropMimeData(
                drop->mimeData(), Qt::CopyAction, -1, -1, QModelIndex());
        if (!copies) {
            // The event is reported as handled even though the drop is refused; otherwise the view
            // would go on to answer it in its own way.
            drop->ignore();
            return true;
        }
        // This action is what the source is told, so it has to be set before the event is
        // accepted.
        drop->setDropAction(Qt::CopyAction);
        // Enter and move events stop at the answer; only a real drop adds anything. The row count
        // as target row puts the new resources after the existing ones.
        if (event->type() == QEvent::Drop
            && !m_resourcesController->dropMimeData(drop->mimeData(), Qt::CopyAction,
                m_resourcesController->rowCount(), 0, QModelIndex())) {
            drop->ignore();
            return true;
        }
        drop->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
