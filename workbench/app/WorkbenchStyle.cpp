#include "WorkbenchStyle.h"

#include "DeferredIcon.h"

#include <QApplication>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

WorkbenchStyle::WorkbenchStyle(QStyle *base) : QProxyStyle(base) { }

QIcon WorkbenchStyle::standardIcon(
    StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton
        && standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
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
