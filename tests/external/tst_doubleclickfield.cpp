/*
 * Checks how a VLDoubleClickTextField hands double-clicks and file drops to its delegate. For each
 * test row init builds a new window and field, with delegate callbacks that count the
 * double-clicks and record the dropped paths in members. The helpers send drag events straight to
 * the field, and the tests compare the field's answer with what the callbacks recorded.
 * m_takeDrops is what the drop callback returns, so a test can play a delegate that refuses.
 */
#include "ExternalTests.h"
#include "VLDoubleClickTextField.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// The double-click text field on a bare window: clicks from the mouse, drops as the
// platform delivers them.
class TestDoubleClickTextField : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void doubleClickGoesToTheDelegate_data();
    void doubleClickGoesToTheDelegate();
    void dragEntering_data();
    void dragEntering();
    void dropGivesThePathsInOrder();
    void refusedDrop();

private:
    static std::unique_ptr<QMimeData> filesDrag(const QStringList &paths);
    bool sendDragEnter(const QMimeData *data);
    bool sendDrop(const QMimeData *data);

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, so it is valid only between init and cleanup.
    VLDoubleClickTextField *m_field = nullptr;
    int m_doubleClicks = 0;
    // One entry per performDragForPaths call, refused ones included, since the callback appends
    // before it answers.
    QList<QStringList> m_drops;
    bool m_takeDrops = true;
};

void TestDoubleClickTextField::init()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_field = new VLDoubleClickTextField(m_window.get());
    layout->addWidget(m_field);
    m_field->setText(QStringLiteral("run script.sh"));
    // Read-only stops typing but not selection: the "nobody answers" row expects a double-click to
    // select a word.
    m_field->setReadOnly(true);
    m_doubleClicks = 0;
    m_drops.clear();
    m_takeDrops = true;
    VLDoubleClickTextFieldDelegate delegate;
    delegate.doubleClickTextFieldDidDoubleClick = [this](VLDoubleClickTextField *field) {
        QCOMPARE(field, m_field);
        ++m_doubleClicks;
    };
    delegate.performDragForPaths = [this](VLDoubleClickTextField *, const QStringList &paths) {
        m_drops.append(paths);
        return m_takeDrops;
    };
    m_field->setDelegate(delegate);
    m_window->show();
    // The click point and the drop point are taken from the field's size, so the window has to be
    // laid out and shown first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDoubleClickTextField::cleanup()
{
    m_window.reset();
}

std::unique_ptr<QMimeData> TestDoubleClickTextField::filesDrag(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// True only if the field accepted and settled on Copy. Both Copy and Move are on offer, so
// accepting with Move counts as a failure here.
bool TestDoubleClickTextField::sendDragEnter(const QMimeData *data)
{
    QDragEnterEvent event(m_field->rect().center(), Qt::CopyAction | Qt::MoveAction, data,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_field, &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
}

// Looks at acceptance alone, not at the action, and sends no drag-enter first, so a test can try a
// drop whose entering was refused.
bool TestDoubleClickTextField::sendDrop(const QMimeData *data)
{
    QDropEvent event(QPointF(m_field->rect().center()), Qt::CopyAction | Qt::MoveAction, data,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_field, &event);
    return event.isAccepted();
}

void TestDoubleClickTextField::doubleClickGoesToTheDelegate_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("answered"); // the delegate answers double-clicks
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("expected");

    // Two clicks make one double-click, so the callback runs once.
    QTest::newRow("double-click") << true << true << 2 << 1;
    QTest::newRow("single click") << true << true << 1 << 0;
    QTest::newRow("disabled") << false << true << 2 << 0;
    QTest::newRow("nobody answers") << true << false << 2 << 0;
}

void TestDoubleClickTextField::doubleClickGoesToTheDelegate()
{
    QFETCH(bool, enabled);
    QFETCH(bool, answered);
    QFETCH(int, clicks);
    QFETCH(int, expected);
    m_field->setEnabled(enabled);
    if (!answered) {
        // Starts from init's delegate and clears one callback, so that drops are still answered
        // and just the double-click goes unheard.
        VLDoubleClickTextFieldDelegate delegate = m_field->delegate();
        delegate.doubleClickTextFieldDidDoubleClick = nullptr;
        m_field->setDelegate(delegate);
    }
    const QPoint onTheWord(14, m_field->height() / 2); // on "run"
    if (clicks == 2)
        QTest::mouseDClick(m_field, Qt::LeftButton, Qt::NoModifier, onTheWord);
    else
        QTest::mouseClick(m_field, Qt::LeftButton, Qt::NoModifier, onTheWord);
    QCOMPARE(m_doubleClicks, expected);
    // Answered, the click does not also select a word as a plain field's would.
    QCOMPARE(m_field->hasSelectedText(), enabled && clicks == 2 && !answered);
}

void TestDoubleClickTextField::dragEntering_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("files on an enabled field") << true << true << true;
    QTest::newRow("files on a disabled field") << false << true << false;
    QTest::newRow("text") << true << false << false;
}

void TestDoubleClickTextField::dragEntering()
{
    // The drop is sent even where the entering was refused: both have to give the same answer, and
    // a refused drop must not reach the delegate. Text that merely looks like a path does not
    // count as a file.
    QFETCH(bool, enabled);
    QFETCH(bool, files);
    QFETCH(bool, accepted);
    m_field->setEnabled(enabled);
    std::unique_ptr<QMimeData> data = filesDrag({ QStringLiteral("/tmp/a.sh") });
    if (!files) {
        data = std::make_unique<QMimeData>();
        data->setText(QStringLiteral("/tmp/a.sh"));
    }
    QCOMPARE(sendDragEnter(data.get()), accepted);
    QCOMPARE(sendDrop(data.get()), accepted);
    QCOMPARE(m_drops.size(), accepted ? 1 : 0);
    // Neither the paths nor the text may end up in the field itself.
    QCOMPARE(m_field->text(), QStringLiteral("run script.sh"));
}

void TestDoubleClickTextField::dropGivesThePathsInOrder()
{
    // Not in alphabetical order and with a space in one name, so that sorting or splitting the
    // paths would show.
    const QStringList paths { "/tmp/b b.sh", "/tmp/a.sh", "/tmp/c.sh" };
    std::unique_ptr<QMimeData> data = filesDrag(paths);
    QVERIFY(sendDragEnter(data.get()));
    QVERIFY(sendDrop(data.get()));
    QCOMPARE(m_drops, QList<QStringList> { paths });
    // Remote files cannot become working copies.
    auto remote = std::make_unique<QMimeData>();
    // One remote URL is enough to refuse the whole drag; the local file beside it is not taken
    // alone.
    remote->setUrls({ QUrl::fromLocalFile("/tmp/a.sh"), QUrl("https://example.org/b.sh") });
    QVERIFY(!sendDragEnter(remote.get()));
    QVERIFY(!sendDrop(remote.get()));
    QCOMPARE(m_drops.size(), 1);
}

void TestDoubleClickTextField::refusedDrop()
{
    // The delegate is asked at the drop, not at the entering, so the entering still succeeds.
    // m_drops then holds one entry, because the callback records the paths before it returns
    // false.
    m_takeDrops = false;
    std::unique_ptr<QMimeData> data = filesDrag({ QStringLiteral("/tmp/a.sh") });
    QVERIFY(sendDragEnter(data.get()));
    QVERIFY(!sendDrop(data.get()));
    QCOMPARE(m_drops.size(), 1);
    // Without a delegate for drops nothing is taken.
    m_field->setDelegate({});
    QVERIFY(!sendDrop(data.get()));
    QCOMPARE(m_drops.size(), 1);
}

int runDoubleClickTextFieldTests(int argc, char **argv)
{
    TestDoubleClickTextField tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_doubleclickfield.moc"
