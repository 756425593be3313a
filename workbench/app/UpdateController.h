#pragma once

#include "UpdateChecker.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// The application's side of the update component: runs the checks and tells the user
// with message boxes. A start-up check speaks only when there is something new; a check
// the user asked for (Check Now) also says "up to date" and why a check failed.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    explicit UpdateController(QObject *parent = nullptr);

    UpdateChecker *checker() const { return m_checker; }

    // Called once at start-up; does nothing without a feed or with automatic checks off.
    bool checkAtStartup();
    // The same, once window is on screen (at once when it already is, or there is none),
    // so that the check never stands between the user and the first window.
    void checkAtStartupOnceShown(QWindow *window);
    // Check Now: the answers appear as window-modal boxes on window (application-modal
    // when it is null).
    void checkNow(QWidget *window = nullptr);

    // The box currently shown, for tests and for closing it with the window.
    QMessageBox *currentMessageBox() const { return m_box; }

private:
    void onUpdateAvailable(const UpdateInfo &info, bool downloading);
    void onUpToDate(const QString &latestVersion);
    void onCheckFailed(const Error &error);
    void onDownloadFinished(const UpdateInfo &info, const QString &filePath);
    void onDownloadFailed(const UpdateInfo &info, const Error &error);
    QMessageBox *showBox(QMessageBox::Icon icon, const QString &text,
        const QString &informativeText, bool withOk = true);

    UpdateChecker *m_checker = nullptr;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
    bool m_userAsked = false;
};
