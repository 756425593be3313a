/*
 * Presents the outcome of a TextMate import in a dialog with a summary, a wrapping list of details
 * and a Copy button. showIfNeeded is the way in that decides whether there is anything to show,
 * adds the optional button for another window, and opens the dialog without waiting for it. The
 * dialog then deletes itself when closed and gives the focus back to the window it was opened for.
 */
#include "ImportReportDialog.h"

#include "LocalizedStrings.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// A list view sizes its rows for unwrapped text; this delegate measures each row at the
// viewport's width, so long lines wrap onto more lines instead of scrolling sideways.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    // The view is also the delegate's parent and so deletes it; setItemDelegate does not take
    // ownership.
    explicit WrappingDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) { }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option is const, so the width is changed in a copy.
        QStyleOptionViewItem measured(option);
        measured.rect.setWidth(m_view->viewport()->width());
        // A rectangle without height is not valid in Qt, and its width might then be ignored when
        // the text is wrapped. One pixel is enough to make it valid.
        if (measured.rect.height() <= 0)
            measured.rect.setHeight(1);
        return QStyledItemDelegate::sizeHint(measured, index);
    }

private:
    QListView *m_view;
};

} // namespace

// Only the report's text is kept, so Copy still works when the report itself is gone.
ImportReportDialog::ImportReportDialog(const TWBTextMateImportReport &report, QWidget *parent)
    : QDialog(parent), m_text(report.text())
{
    setObjectName(QStringLiteral("importReportDialog"));
    setWindowTitle(report.name.isEmpty()
            ? TWBLocalizedString(QStringLiteral("Import Report"))
            : TWBLocalizedFormat(QStringLiteral("Import of “%1”"), report.name));

    m_summary = new QLabel(report.summary(), this);
    m_summary->setObjectName(QStringLiteral("importReportSummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_details = new QListWidget(this);
    m_details->setObjectName(QStringLiteral("importReportDetails"));
    m_details->addItems(report.details());
    m_details->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tells EditActions to keep Delete disabled while this list has the focus, as its rows cannot
    // be removed.
    m_details->setProperty("editMenuDeletes", false);
    m_details->setWordWrap(true);
    m_details->setTextElideMode(Qt::ElideNone);
    m_details->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_details->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_details->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are measured again whenever the width changes.
    m_details->setResizeMode(QListView::Adjust);
    m_details->setItemDelegate(new WrappingDelegate(m_details));
    m_details->setMinimumWidth(520);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_copy = m_buttons->addButton(
        TWBLocalizedString(QStringLiteral("Copy")), QDialogButtonBox::ActionRole);
    m_copy->setObjectName(QStringLiteral("copyReportButton"));
    // Keeps Return on OK when the focus is on this button's neighbours; the action role also means
    // that a click leaves the dialog open.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this,
        [this] { QGuiApplication::clipboard()->setText(m_text); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_details, 1);
    layout->addWidget(m_buttons);
}

// May be called again: the same button then gets the new name and the new callback.
void ImportReportDialog::setHolderWindow(const QString &name, std::function<void()> bringForward)
{
    if (!m_showHolder) {
        m_showHolder = m_buttons->addButton(QString(), QDialogButtonBox::ActionRole);
        m_showHolder->setObjectName(QStringLiteral("showHolderButton"));
        m_showHolder->setAutoDefault(false);
    }
    m_showHolder->setText(TWBLocalizedFormat(QStringLiteral("Show “%1”"), name));
    // Drops the connection of an earlier call, or one click would bring both windows forward.
    m_showHolder->disconnect(this);
    connect(m_showHolder, &QPushButton::clicked, this, [this, bringForward] {
        // Closing comes first because it emits finished, which activates the owner window; the
        // holder is brought forward after that and ends up in front. Deletion on close waits for
        // the event loop, so the captured callback is still there.
        accept();
        if (bringForward)
            bringForward();
    });
}

ImportReportDialog *ImportReportDialog::showIfNeeded(const TWBTextMateImportReport &report,
    QWidget *window, const QString &holderName, const std::function<void()> &bringHolderForward)
{
    if (report.isQuiet())
        return nullptr;
    // The returned pointer is good only until the dialog closes, so a caller that keeps it needs a
    // QPointer.
    auto *dialog = new ImportReportDialog(report, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!holderName.isEmpty())
        dialog->setHolderWindow(holderName, bringHolderForward);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The new plug-in is where the user works next.
    QPointer<QWidget> owner(window);
    // The QPointer is null if no window was given or if it has been deleted meanwhile, and then
    // nothing is activated.
    connect(dialog, &QDialog::finished, dialog, [owner] {
        if (owner)
            owner->activateWindow();
    });
    dialog->open();
    return dialog;
}
