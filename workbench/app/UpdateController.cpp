/*
 * Turns the update checker's signals into message boxes and starts the checks that lead to them. A
 * start-up check and a Check Now end in the same slots, so each entry point records in m_userAsked
 * and m_window whether the user is waiting and where to answer, and the slots read these when the
 * result comes in. All boxes pass through one helper, which closes the previous box before it
 * shows the next.
 */
#include "UpdateController.h"

#include "FirstExpose.h"

#include <QDir>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcUpdates)

UpdateController::UpdateController(QObject *parent)
    : QObject(parent), m_checker(new UpdateChecker(this))
{
    connect(m_checker, &UpdateChecker::updateAvailable, this, &UpdateController::onUpdateAvailable);
    connect(m_checker, &UpdateChecker::upToDate, this, &UpdateController::onUpToDate);
    connect(m_checker, &UpdateChecker::checkFailed, this, &UpdateController::onCheckFailed);
    connect(
        m_checker, &UpdateChecker::downloadFinished, this, &UpdateController::onDownloadFinished);
    connect(m_checker, &UpdateChecker::downloadFailed, this, &UpdateController::onDownloadFailed);
}

bool UpdateController::checkAtStartup()
{
    // Cleared so that a failure is only logged and "up to date" stays unsaid; without a window, a
    // box about a new version becomes application-modal.
    m_userAsked = false;
    m_window = nullptr;
    return m_checker->checkAtStartup();
}

void UpdateController::checkAtStartupOnceShown(QWindow *window)
{
    TWBRunAfterFirstExpose(window, this, [this] { checkAtStartup(); });
}

void UpdateController::checkNow(QWidget *window)
{
    // Set before the start, because a refusal is reported at once and its box needs the window. If
    // the window is destroyed before an answer comes, the QPointer turns null and the box is
    // application-modal.
    m_window = window;
    if (const Result<void> started = m_checker->checkForUpdates(); !started) {
        // Must come before onCheckFailed, which only logs while this is false. It stays true
        // afterwards, so a start-up check that is still running will answer in boxes too.
        m_userAsked = true;
        onCheckFailed(started.error());
        return;
    }
    m_userAsked = true;
}

void UpdateController::onUpdateAvailable(const UpdateInfo &info, bool downloading)
{
    if (downloading)
        return; // told when the verified file is in place
    QMessageBox *box = showBox(QMessageBox::Information,
        tr("Tavi Workbench %1 is available. You have version %2.")
            .arg(info.version, m_checker->currentVersion()),
        info.notes.isEmpty() ? tr("Download it now? The file is checked and kept in %1; "
                                  "you install it yourself.")
                                   .arg(QDir::toNativeSeparators(m_checker->downloadFolder()))
                             : info.notes,
        false);
    QPushButton *download = box->addButton(tr("Download"), QMessageBox::AcceptRole);
    box->addButton(tr("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(download);
    // The box does not block, so the click comes long after the signal has returned: info is
    // captured by value. Not Now needs no handler, since nothing was started.
    connect(download, &QPushButton::clicked, this, [this, info] {
        if (const Result<void> started = m_checker->downloadUpdate(info); !started)
            onDownloadFailed(info, started.error());
    });
}

void UpdateController::onUpToDate(const QString &latestVersion)
{
    if (!m_userAsked)
        return;
    showBox(QMessageBox::Information, tr("Tavi Workbench is up to date."),
        tr("Version %1 is the newest available; you have %2.")
            .arg(latestVersion, m_checker->currentVersion()));
}

void UpdateController::onCheckFailed(const Error &error)
{
    // A failed check at start-up (offline, say) is not worth an alert every launch.
    if (!m_userAsked) {
        qCWarning(lcUpdates).noquote() << error.displayText();
        return;
    }
    showBox(QMessageBox::Warning, tr("Could not check for updates."),
        error.localizedRecoverySuggestion());
}

void UpdateController::onDownloadFinished(const UpdateInfo &info, const QString &filePath)
{
    showBox(QMessageBox::Information,
        tr("Tavi Workbench %1 has been downloaded.").arg(info.version),
        tr("The file matched its checksum and is saved as \"%1\". The workbench does not "
           "open it: install it from there when you are ready.")
            .arg(QDir::toNativeSeparators(filePath)));
}

// Reached from the checker's signal and, when a download is refused at the start, straight from
// the Download button. It does not look at m_userAsked, so an automatic download begun at start-up
// reports its failure as well.
void UpdateController::onDownloadFailed(const UpdateInfo &, const Error &error)
{
    showBox(QMessageBox::Warning, tr("Could not download the update."),
        error.localizedRecoverySuggestion());
}

// Returns while the box is still open, so callers can add buttons to it but must not wait for an
// answer here.
QMessageBox *UpdateController::showBox(
    QMessageBox::Icon icon, const QString &text, const QString &informativeText, bool withOk)
{
    if (m_box)
        m_box->close();
    auto *box = new QMessageBox(icon, tr("Software Update"), text, QMessageBox::NoButton, m_window);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Modality has to be chosen before show(): Qt ignores a change made while the window is
    // visible.
    if (m_window) {
        box->setWindowModality(Qt::WindowModal);
    } else {
        box->setWindowModality(Qt::ApplicationModal);
    }
    if (withOk)
        box->addButton(QMessageBox::Ok);
    m_box = box;
    box->show();
    return box;
}
