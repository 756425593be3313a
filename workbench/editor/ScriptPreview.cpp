#include "ScriptPreview.h"

#include "LocalizedStrings.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QVBoxLayout>

ScriptPreview::ScriptPreview(QWidget *parent)
    : QWidget(parent), m_text(new QPlainTextEdit(this)), m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("scriptPreview"));
    m_text->setObjectName(QStringLiteral("scriptPreviewText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setToolTip(TWBLocalizedString(QStringLiteral("The script as it is on disk")));
    m_text->setMinimumHeight(80);
    m_note->setObjectName(QStringLiteral("scriptPreviewNote"));
    m_note->setEnabled(false); // the dimmed look of a secondary line
    m_note->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_note);

    // A save in place changes the file; a save by replacing it changes its folder.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ScriptPreview::reload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ScriptPreview::reload);
}

void ScriptPreview::showFile(const QString &path)
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path = path;
    if (!path.isEmpty())
        m_watcher.addPath(QFileInfo(path).absolutePath());
    reload();
}

void ScriptPreview::reload()
{
    m_note->hide();
    m_text->setPlaceholderText({});
    if (m_path.isEmpty()) {
        m_text->clear();
        return;
    }
    // Set with the first script to show: the empty preview of a window just opened draws
    // no text, and the fixed-pitch face (its file mapped, its tables read) would be loaded
    // for nothing.
    if (!m_fixedPitch) {
        m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_fixedPitch = true;
    }
    // The file is watched again each time: a replaced file is a new one.
    if (!m_watcher.files().contains(m_path) && QFileInfo(m_path).isFile())
        m_watcher.addPath(m_path);

    QFile file(m_path);
    const QFileInfo info(m_path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_text->clear();
        m_text->setPlaceholderText(info.exists()
                ? TWBLocalizedFormat(
                    QStringLiteral("The script cannot be read: %1."), file.errorString())
                : TWBLocalizedString(QStringLiteral("The script file is missing.")));
        return;
    }
    const QByteArray bytes = file.read(kShownBytes);
    // A stateful decoder: a character cut at the 64 KB mark is not an error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (bytes.contains('\0') || decoder.hasError()) {
        m_text->clear();
        m_text->setPlaceholderText(TWBLocalizedString(QStringLiteral("Binary file, not shown.")));
        return;
    }
    // Keep the view where the user scrolled to while the file is rewritten.
    const int scrolled = m_text->verticalScrollBar()->value();
    m_text->setPlainText(text);
    m_text->verticalScrollBar()->setValue(scrolled);
    if (info.size() > kShownBytes) {
        m_note->setText(TWBLocalizedString(QStringLiteral("The first %1 KB of %2 KB are shown."))
                            .arg(kShownBytes / 1024)
                            .arg((info.size() + 1023) / 1024));
        m_note->show();
    }
}
