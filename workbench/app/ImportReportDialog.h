#pragma once

#include "TextMateReport.h"

#include <QDialog>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// What an import did, after it: the summary on top, one line per command left out, per
// kind not carried and per warning in a list, and Copy to put the whole report on the
// clipboard. When a command's uuid is open in another window, a button brings that
// window forward.
class ImportReportDialog : public QDialog
{
    Q_OBJECT

public:
    ImportReportDialog(const TWBTextMateImportReport &report, QWidget *parent = nullptr);

    // Offers "Show “NAME”", which closes the report and calls bringForward.
    void setHolderWindow(const QString &name, std::function<void()> bringForward);

    QLabel *summaryLabel() const { return m_summary; }
    QListWidget *detailsList() const { return m_details; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *showHolderButton() const { return m_showHolder; } // null unless offered

    // Shows the report as a sheet on `window` (application-modal without one) unless it
    // has nothing to say beyond the count.
    static ImportReportDialog *showIfNeeded(const TWBTextMateImportReport &report, QWidget *window,
        const QString &holderName = {}, const std::function<void()> &bringHolderForward = {});

private:
    QString m_text;
    QLabel *m_summary = nullptr;
    QListWidget *m_details = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_showHolder = nullptr;
    class QDialogButtonBox *m_buttons = nullptr;
};
