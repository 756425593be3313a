#include "WorkbenchStyle.h"

#include "DeferredIcon.h"

#include <QApplication>
#include <QImageReader>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

namespace {

// The folder and file images of Qt's common style, used when the icon theme has none, read
// here as the PNG files they are. The style adds them with QIcon::addFile, which first
// offers a file to every image-format plug-in and so loads them all, with the libraries
// they link, for images Qt reads itself. Null when the theme has the icon or an image is
// not where Qt keeps it; the style then makes the icon as before.
QIcon builtInImages(QStyle::StandardPixmap which)
{
    struct Image
    {
        const char *name;
        QIcon::State state;
    };
    QString themeName;
    QList<Image> images;
    if (which == QStyle::SP_DirIcon) {
        themeName = QStringLiteral("folder");
        images = { { "dirclosed", QIcon::Off }, { "diropen", QIcon::On } };
    } else if (which == QStyle::SP_FileIcon) {
        themeName = QStringLiteral("text-x-generic");
        images = { { "file", QIcon::Off } };
    } else {
        return {};
    }
    if (QGuiApplication::desktopSettingsAware() && !QIcon::themeName().isEmpty()
        && !QIcon::fromTheme(themeName).isNull())
        return {};
    QIcon icon;
    for (const Image &image : images) {
        for (int size : { 16, 32, 128 }) {
            QImageReader reader(
                QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                    .arg(QLatin1String(image.name))
                    .arg(size),
                "png");
            reader.setAutoDetectImageFormat(false);
            const QImage read = reader.read();
            if (read.isNull())
                return {};
            icon.addPixmap(QPixmap::fromImage(read), QIcon::Normal, image.state);
        }
    }
    return icon;
}

} // namespace

WorkbenchStyle::WorkbenchStyle(QStyle *base) : QProxyStyle(base) { }

QIcon WorkbenchStyle::standardIcon(
    StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton
        && standardIcon != SP_ToolBarVerticalExtensionButton) {
        QIcon icon = builtInImages(standardIcon);
        return icon.isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : icon;
    }
    // The image differs only with the direction it is drawn for.
    Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
    if (option)
        direction = option->direction;
    else if (widget)
        direction = widget->layoutDirection();
    return TWBDeferredIcon([base = QPointer<QStyle>(baseStyle()), standardIcon, direction] {
        QStyleOption drawn;
        drawn.direction = direction;
        return base ? base->standardIcon(standardIcon, &drawn) : QIcon();
    });
}

void WorkbenchStyle::install()
{
    if (qobject_cast<WorkbenchStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new WorkbenchStyle(QApplication::style()));
}
