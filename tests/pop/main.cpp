/*
 * Runs the test classes one after another under a single application object and returns a non-zero
 * status if either reports a failure.
 */
#include <QApplication>
#include <QTest>

#include <memory>

QObject *makePopModelTests();
QObject *makePopWindowTests();

// The model's and the window's tests in one run; a name after "-run" picks one.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QStringList arguments = application.arguments();
    QString only;
    const qsizetype run = arguments.indexOf(QStringLiteral("-run"));
    if (run > 0 && run + 1 < arguments.size()) {
        only = arguments.at(run + 1);
        // Both words go before Qt Test sees the list, since it would reject an option it does not
        // know.
        arguments.remove(run, 2);
    }
    int status = 0;
    for (auto make : { makePopModelTests, makePopWindowTests }) {
        std::unique_ptr<QObject> tests(make());
        if (only.isEmpty() || only == QLatin1String(tests->metaObject()->className()))
            status |= QTest::qExec(tests.get(), arguments);
    }
    return status;
}
