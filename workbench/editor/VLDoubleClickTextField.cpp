/*
 * A line edit that passes left double clicks and dropped local files to callbacks held in its
 * delegate. Drag enter and move accept a drag by the same test of its URLs, and the drop repeats
 * that test before the callback gets the paths and decides whether the drop is taken.
 */
#include "VLDoubleClickTextField.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

VLDoubleClickTextField::VLDoubleClickTextField(QWidget *parent) : QLineEdit(parent)
{
    configure();
}

void VLDoubleClickTextField::configure()
{
    setAcceptDrops(true);
}

void VLDoubleClickTextField::setDelegate(VLDoubleClickTextFieldDelegate delegate)
{
    m_delegate = std::move(delegate);
}

QStringList VLDoubleClickTextField::filePathsOfDrag(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    // All or nothing: two local files and one web address give an empty list, which callers treat
    // as no file drag.
    for (const QUrl &url : data->urls()) {
        // Only files on this machine can become working copies.
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

void VLDoubleClickTextField::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Without a callback, the line edit's usual double click remains.
    if (isEnabled() && event->button() == Qt::LeftButton
        && m_delegate.doubleClickTextFieldDidDoubleClick) {
        event->accept();
        m_delegate.doubleClickTextFieldDidDoubleClick(this);
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void VLDoubleClickTextField::dragEnterEvent(QDragEnterEvent *event)
{
    // Files only, and only while the field takes input: text drops would otherwise edit
    // a field whose text is a file's name.
    if (isEnabled() && !filePathsOfDrag(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VLDoubleClickTextField::dragMoveEvent(QDragMoveEvent *event)
{
    if (isEnabled() && !filePathsOfDrag(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VLDoubleClickTextField::dropEvent(QDropEvent *event)
{
    const QStringList paths = filePathsOfDrag(event->mimeData());
    // The order matters: the callback runs last, only for an enabled field and with at least one
    // path, and its false answer refuses the drop.
    if (!isEnabled() || paths.isEmpty() || !m_delegate.performDragForPaths
        || !m_delegate.performDragForPaths(this, paths)) {
        event->ignore();
        return;
    }
    // Reporting a copy tells the drag's source to keep its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
