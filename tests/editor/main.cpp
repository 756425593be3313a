#include "EditorTests.h"

#include <QApplication>

// One executable for the editor; each test class runs in turn.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    int failures = 0;
    failures += runUniqueNameTests(argc, argv);
    failures += runCommandTreeModelTests(argc, argv);
    failures += runDocumentWindowTests(argc, argv);
    return failures;
}
