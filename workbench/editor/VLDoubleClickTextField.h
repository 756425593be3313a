#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>

class QMimeData;
class VLDoubleClickTextField;

// What the field asks its owner. Both answers are optional: one left empty leaves that
// event to the plain text field.
struct VLDoubleClickTextFieldDelegate
{
    std::function<void(VLDoubleClickTextField *field)> doubleClickTextFieldDidDoubleClick;
    // The dropped files' absolute paths, in the drag's order; true when the drop was taken.
    std::function<bool(VLDoubleClickTextField *field, const QStringList &paths)>
        performDragForPaths;
};

// A text field that hands a double-click to its delegate and takes files dropped on it.
// Single and triple clicks, and a double-click nobody answers, are the plain field's.
// A disabled field does neither.
class VLDoubleClickTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit VLDoubleClickTextField(QWidget *parent = nullptr);

    VLDoubleClickTextFieldDelegate delegate() const { return m_delegate; }
    void setDelegate(VLDoubleClickTextFieldDelegate delegate);

    // The local files a drag carries, or none when it carries anything else.
    static QStringList filePathsOfDrag(const QMimeData *data);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void configure();

    VLDoubleClickTextFieldDelegate m_delegate;
};
