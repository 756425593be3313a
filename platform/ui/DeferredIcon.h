#pragma once

#include <QIcon>

#include <functional>

// An icon that is made the first time it is drawn or asked about (its sizes, whether it is
// null). For images that cost a read, and Qt's image-format plug-ins a load, in places where
// they may never show: a toolbar's overflow button, the icon only dialogs use.
QIcon TWBDeferredIcon(std::function<QIcon()> make);
