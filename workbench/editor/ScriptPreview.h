#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The selected command's script, read-only, below the inspector's fields: the first 64 KB
// in a fixed-pitch font, "binary file" for what is not text, kept up to date while the file
// changes on disk (also when an editor saves by replacing it).
class ScriptPreview : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 kShownBytes = 64 * 1024;

    explicit ScriptPreview(QWidget *parent = nullptr);

    // Shows the file at `path`; an empty path shows nothing.
    void showFile(const QString &path);
    QString path() const { return m_path; }

    QPlainTextEdit *textView() const { return m_text; }
    // Says when only the start of a long file is shown.
    QLabel *noteLabel() const { return m_note; }

private:
    void reload();

    QPlainTextEdit *m_text;
    QLabel *m_note;
    QFileSystemWatcher m_watcher;
    QString m_path;
    bool m_fixedPitch = false;
};
