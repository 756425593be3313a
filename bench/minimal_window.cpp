// The reference for the workbench's start-up: the least a Qt Widgets program does to show
// a window. It quits as soon as the window is shown.

#include "FirstWindowQuitter.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    FirstWindowQuitter quitter;
    application.installEventFilter(&quitter);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
