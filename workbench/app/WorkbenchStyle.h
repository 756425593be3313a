#pragma once

#include <QProxyStyle>

// The application's style: the desktop's own (or the one named with -style), with two
// differences no one sees, both about Qt's own images: reading one through QIcon::addFile
// loads every image-format plug-in first. Each toolbar asks the style for its extension
// button's image as it is made, and the button shows only when the toolbar overflows: its
// image is read when first drawn. The folder and file images that the command tree draws
// are read as the PNG files they are, when the icon theme has none.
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
