#include "ExternalTests.h"

#include <QApplication>

// One executable for external editing; each test class runs in turn. Home, settings, data
// (the Trash, the desktop's applications) and the working folder lie in the test process's
// private root (tests/support/TestEnvironment), on one file system, so that the Trash the
// tests look at is the one files go to.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    int failures = 0;
    failures += runExternalEditingTests(argc, argv);
    failures += runLaunchTests(argc, argv);
    failures += runDoubleClickTextFieldTests(argc, argv);
    failures += runSupportFilesTests(argc, argv);
    failures += runExternalWindowTests(argc, argv);
    return failures;
}
