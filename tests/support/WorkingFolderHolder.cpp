/*
 * Plays a second process that owns a working folder with one open document in it. The parent reads
 * the folder's path from standard output, then closes the input to end it.
 */
#include "WorkingFolderHolder.h"

#include "VelmoCore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <iostream>
#include <string>

namespace TestSupport {

bool isWorkingFolderHolder(int argc, char **argv)
{
    return argc == 2 && QByteArray(argv[1]) == "--hold-working-folder";
}

int holdWorkingFolder(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = vl_chewableItemsFolderCreate();
    QDir().mkpath(folder + "/open-document");
    QFile script(folder + "/open-document/script");
    script.open(QIODevice::WriteOnly);
    script.close();
    // std::endl flushes, so the waiting parent sees the path at once.
    std::cout << folder.toStdString() << std::endl;
    std::string line;
    std::getline(std::cin, line); // until the test closes our input
    return 0;
}

} // namespace TestSupport
