#pragma once

#include <QProxyStyle>

// The application's style: the desktop's own (or the one named with -style), with one
// difference no one sees. Each toolbar asks the style for its extension button's image as
// it is made, and reading that image loads every image-format plug-in first; the button
// shows only when the toolbar overflows. Its image is read when first drawn instead.
class WorkbenchStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Takes `base` over, as QProxyStyle does.
    explicit WorkbenchStyle(QStyle *base);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;

    // Puts the style around the application's current one; call before the first window.
    static void install();
};
