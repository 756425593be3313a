// A small host: copies the built template bundle, loads its executable with dlopen as the
// host editor does, and drives the plug-in through the factory alone.

#include "TaviPlugIn.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using PlugInPointer = std::unique_ptr<TaviPlugIn>;
using Form = TaviPlugInInitialiser;
using Operation = TaviPlugIn::Operation;

// Gives back the text it was built with, so a test that reads the same text from the plug-in's
// name() knows that the answer came through this delegate.
class NamedDelegate final : public TaviScriptDelegate
{
public:
    explicit NamedDelegate(std::string name) : m_name(std::move(name)) { }
    std::string name() const override { return m_name; }

private:
    std::string m_name;
};

// Adds nothing to its base. The tests compare nothing but its address, so an object with an
// identity of its own is enough.
class HostPlugInBundle final : public TaviPlugInBundle
{
};

// A controller that records every request and hands out a fresh delegate for each (or none),
// keeping no share of it, so the plug-in's share is the only one.
class RecordingController final : public TaviPlugInsController
{
public:
    struct Request
    {
        Form form;
        // The address of the bundle that was passed in, with its type dropped so that both kinds
        // fit one field. It is compared and never dereferenced.
        const void *bundle;
        // Compares form and address, which lets a test compare a whole vector of requests in one
        // go: count, order and contents.
        bool operator==(const Request &) const = default;
    };

    // Without a name the controller answers every request with null. An empty name is a different
    // case, since it still produces a delegate.
    explicit RecordingController(std::optional<std::string> delegateName = std::nullopt)
        : m_delegateName(std::move(delegateName))
    {
    }

    std::shared_ptr<TaviScriptDelegate> scriptDelegateForBundle(TaviPlugInBundle &b) override
    {
        // The overload that was called decides the form that is recorded, so a plug-in that asks
        // through the wrong overload shows up even when it passes the right object.
        return answer({ Form::WithPlugInControllerAndPlugInBundle, &b });
    }
    std::shared_ptr<TaviScriptDelegate> scriptDelegateForBundle(const TaviBundle &b) override
    {
        return answer({ Form::WithPlugInControllerAndBundle, &b });
    }

    std::vector<Request> requests;
    // Weak, so that a test can look at expired() without keeping the delegate alive by looking.
    std::weak_ptr<TaviScriptDelegate> lastDelegate;
    bool throwOnRequest = false;

private:
    std::shared_ptr<TaviScriptDelegate> answer(Request request)
    {
        // Recorded before the throw and before the null answer, so a request that fails still
        // counts. throwingControllerGivesNoPlugIn relies on finding it here.
        requests.push_back(request);
        if (throwOnRequest)
            throw std::runtime_error("host failure");
        if (!m_delegateName)
            return nullptr;
        // This local pointer is the one strong share. It passes to the caller on return, and the
        // weak copy does not count as a share.
        auto delegate = std::make_shared<NamedDelegate>(*m_delegateName);
        lastDelegate = delegate;
        return delegate;
    }

    std::optional<std::string> m_delegateName;
};

// The top-level dictionary of an XML property list, as (key, value) in file order; a value
// is the string's text, or "array of N" / "<type>" for the other kinds.
QList<QPair<QString, QString>> readTopLevelDictionary(const QByteArray &xml, QString *error)
{
    QList<QPair<QString, QString>> entries;
    QXmlStreamReader reader(xml);
    // The two calls descend, first to the root element and then to its first child, so the reader
    // stands inside the dict when the loop below begins.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist")
        || !reader.readNextStartElement() || reader.name() != QLatin1String("dict")) {
        *error = QStringLiteral("no <plist><dict> at the top");
        return entries;
    }
    // Kept outside the loop because a key and its value are sibling elements: the key is read in
    // one turn and used in the next.
    QString key;
    // Returns false at the end tag of the dict. For that to hold, each branch has to consume its
    // element up to its own end tag, or the loop would stop early or descend into a value.
    while (reader.readNextStartElement()) {
        const QString element = reader.name().toString();
        if (element == QLatin1String("key")) {
            key = reader.readElementText();
            continue;
        }
        QString value;
        if (element == QLatin1String("string")) {
            value = reader.readElementText();
        } else if (element == QLatin1String("array")) {
            int count = 0;
            // Skipping each child whole keeps nested content out of the count: an array holding
            // one string and one inner array of five gives "array of 2".
            while (reader.readNextStartElement()) {
                ++count;
                reader.skipCurrentElement();
            }
            value = QStringLiteral("array of %1").arg(count);
        } else {
            // A value such as true/ comes out as its element name in angle brackets, without its
            // content.
            value = QLatin1Char('<') + element + QLatin1Char('>');
            reader.skipCurrentElement();
        }
        entries.append({ key, value });
    }
    // Malformed XML ends the loop just as the end of the dict does, so this check is what tells
    // the two apart. The entries read so far are returned in either case.
    if (reader.hasError())
        *error = reader.errorString();
    return entries;
}

QString runTool(const QString &program, const QStringList &arguments, bool *started)
{
    // The tool counts as started when it was launched and also ended within Qt's default wait.
    // Callers skip their check when either step fails, for instance because the tool is not
    // installed.
    QProcess process;
    process.start(program, arguments);
    *started = process.waitForStarted() && process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

// Lets addColumn, newRow and QFETCH carry the enum by its type name. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(TaviPlugInInitialiser)
Q_DECLARE_METATYPE(TaviPlugIn::Operation)

class TestScriptPlugIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void loadedOutOfTheCopiedBundle();
    void exportsOnlyTheFactoryAndNeedsNoQt();

    void twoArgumentFormsAskOnceForTheBundleGiven_data();
    void twoArgumentFormsAskOnceForTheBundleGiven();
    void controllerWithoutDelegateStillMakesThePlugIn_data();
    void controllerWithoutDelegateStillMakesThePlugIn();
    void oneArgumentFormFetchesNoDelegate();
    void optionalOperationsAreNotImplemented_data();
    void optionalOperationsAreNotImplemented();
    void factoryRefusesWhatItCannotMake_data();
    void factoryRefusesWhatItCannotMake();
    void throwingControllerGivesNoPlugIn();

    void templateBundleLayout();
    void templateInfoPlist();

private:
    // Takes its arguments in another order than the factory, so that the version can default to
    // the current one and just the refusal test has to name it. The result is owned at once, and a
    // null from the factory becomes an empty pointer.
    PlugInPointer make(Form form, TaviPlugInsController *controller, TaviPlugInBundle *plugInBundle,
        const TaviBundle *bundle, unsigned version = TaviPlugInInterfaceVersion) const
    {
        return PlugInPointer(m_create(version, form, controller, plugInBundle, bundle));
    }

    // Deletes the copied bundle when the test object goes.
    QTemporaryDir m_temp;
    QString m_bundle;
    QString m_executable;
    void *m_library = nullptr;
    // Points into the loaded library, so it can be called from the end of initTestCase until
    // cleanupTestCase closes the library. Plug-ins have to be destroyed before that too, because
    // their code lives there; the tests hold them in locals for this reason.
    TaviPlugInCreateFunction m_create = nullptr;
};

// Copies, loads and looks up in that order, and each step is checked before the next uses its
// result. When one fails, Qt Test does not run the test functions, so none of them calls a null
// m_create.
void TestScriptPlugIn::initTestCase()
{
    QVERIFY(m_temp.isValid());
    m_bundle = m_temp.filePath(QStringLiteral("Copied.taviplugin"));
    std::error_code failure;
    // With an error code passed in, a failed copy is reported through it and does not throw, so
    // the message can be shown by the check below.
    std::filesystem::copy(TWB_TEMPLATE_BUNDLE, m_bundle.toStdString(),
        std::filesystem::copy_options::recursive, failure);
    QVERIFY2(!failure, failure.message().c_str());

    m_executable = m_bundle + QStringLiteral("/Contents/MacOS/TaviScriptPlugIn");
    // RTLD_NOW resolves the library's function references during loading, so an unresolved one
    // fails here with a message and not in the middle of a test. RTLD_LOCAL keeps its symbols from
    // serving later loads.
    m_library = dlopen(QFile::encodeName(m_executable).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_library, dlerror());
    m_create = reinterpret_cast<TaviPlugInCreateFunction>(dlsym(m_library, TaviPlugInCreateSymbol));
    QVERIFY2(m_create, dlerror());
}

void TestScriptPlugIn::cleanupTestCase()
{
    // Still null when setup stopped before the load, and then there is nothing to close.
    if (m_library)
        dlclose(m_library);
}

void TestScriptPlugIn::loadedOutOfTheCopiedBundle()
{
    Dl_info info {};
    // Asks the loader which file the factory's address belongs to, which shows that the code under
    // test came from the copy and not from a library found elsewhere.
    QVERIFY(dladdr(reinterpret_cast<void *>(m_create), &info));
    // Both sides are made canonical because the temporary folder may be reached through a link,
    // and the two spellings of one file would then differ.
    QCOMPARE(QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath(),
        QFileInfo(m_executable).canonicalFilePath());
}

void TestScriptPlugIn::exportsOnlyTheFactoryAndNeedsNoQt()
{
    bool started = false;
    const QString symbols
        = runTool(QStringLiteral("nm"), { "-D", "--defined-only", m_executable }, &started);
    // A machine without the tool skips the test, since missing output says nothing about the
    // library.
    if (!started)
        QSKIP("nm is not available");
    QSet<QString> exported;
    // A line of nm ends with the symbol's name after its address and type letter, so the last
    // space-separated field is the name.
    for (const QString &line : symbols.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        exported.insert(line.section(QLatin1Char(' '), -1));
    // Comparing whole sets catches an extra export as well as a missing factory.
    QCOMPARE(exported, QSet<QString> { QString::fromLatin1(TaviPlugInCreateSymbol) });

    const QString dynamic = runTool(QStringLiteral("readelf"), { "-d", m_executable }, &started);
    if (!started)
        QSKIP("readelf is not available");
    // Proves that the output really lists dependencies. Without it, empty output would pass the Qt
    // check below.
    QVERIFY(dynamic.contains(QLatin1String("(NEEDED)")));
    // readelf prints a needed library in square brackets, so the pattern matches at the start of a
    // library's name and not somewhere within a path.
    QVERIFY2(
        !dynamic.contains(QRegularExpression(QStringLiteral("\\[libQt"))), qPrintable(dynamic));
}

void TestScriptPlugIn::twoArgumentFormsAskOnceForTheBundleGiven_data()
{
    QTest::addColumn<Form>("form");
    QTest::newRow("plug-in bundle") << Form::WithPlugInControllerAndPlugInBundle;
    QTest::newRow("bundle") << Form::WithPlugInControllerAndBundle;
}

void TestScriptPlugIn::twoArgumentFormsAskOnceForTheBundleGiven()
{
    QFETCH(Form, form);
    RecordingController controller("Delegate Name");
    HostPlugInBundle plugInBundle;
    const TaviBundle bundle(m_bundle.toStdString());

    // Both bundle forms are passed; only the one the initialiser takes may reach the host.
    PlugInPointer plugIn = make(form, &controller, &plugInBundle, &bundle);
    QVERIFY(plugIn);
    // Chosen by the same rule the factory has to follow, and widened to an untyped pointer to
    // match what the controller records.
    const void *given = form == Form::WithPlugInControllerAndBundle
        ? static_cast<const void *>(&bundle)
        : static_cast<const void *>(&plugInBundle);
    const std::vector<RecordingController::Request> once { { form, given } };
    QVERIFY(controller.requests == once);
    QCOMPARE(plugIn->name(), std::optional<std::string>("Delegate Name"));
    // Counted again after name() was read: the name has to come from the delegate already held,
    // not from another request.
    QCOMPARE(controller.requests.size(), size_t(1));

    // The plug-in holds the delegate for as long as it lives, and gives it up with its life.
    QVERIFY(!controller.lastDelegate.expired());
    // The controller kept no share, so if the delegate outlives this line, something in the
    // plug-in has leaked it.
    plugIn.reset();
    QVERIFY(controller.lastDelegate.expired());
}

void TestScriptPlugIn::controllerWithoutDelegateStillMakesThePlugIn_data()
{
    // Uses the rows of the test above, so a form added there is tried here too.
    twoArgumentFormsAskOnceForTheBundleGiven_data();
}

void TestScriptPlugIn::controllerWithoutDelegateStillMakesThePlugIn()
{
    QFETCH(Form, form);
    RecordingController controller;
    HostPlugInBundle plugInBundle;
    const TaviBundle bundle(m_bundle.toStdString());
    PlugInPointer plugIn = make(form, &controller, &plugInBundle, &bundle);
    QVERIFY(plugIn);
    // One request shows that the controller was asked and its null accepted. The name is then
    // absent, which differs from an empty name.
    QCOMPARE(controller.requests.size(), size_t(1));
    QCOMPARE(plugIn->name(), std::nullopt);
}

void TestScriptPlugIn::oneArgumentFormFetchesNoDelegate()
{
    RecordingController controller("Delegate Name");
    HostPlugInBundle plugInBundle;
    const TaviBundle bundle(m_bundle.toStdString());
    PlugInPointer plugIn = make(Form::WithPlugInController, &controller, &plugInBundle, &bundle);
    QVERIFY(plugIn);
    // The controller has a delegate to give and both bundles are at hand, so an empty list shows
    // that this form does not ask.
    QVERIFY(controller.requests.empty());
    QCOMPARE(plugIn->name(), std::nullopt);
}

void TestScriptPlugIn::optionalOperationsAreNotImplemented_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("textViewWillSave") << Operation::TextViewWillSave;
    QTest::newRow("textViewDidSave") << Operation::TextViewDidSave;
    QTest::newRow("textViewDidFocus") << Operation::TextViewDidFocus;
    QTest::newRow("willPublishFileAtPath") << Operation::WillPublishFileAtPath;
    QTest::newRow("didLoadSiteNamed") << Operation::DidLoadSiteNamed;
}

void TestScriptPlugIn::optionalOperationsAreNotImplemented()
{
    QFETCH(Operation, operation);
    RecordingController controller("Delegate Name");
    HostPlugInBundle plugInBundle;
    const TaviBundle bundle(m_bundle.toStdString());
    // In two of the three forms the plug-in holds a delegate, so the answer does not come from the
    // lack of one.
    for (Form form : { Form::WithPlugInController, Form::WithPlugInControllerAndPlugInBundle,
             Form::WithPlugInControllerAndBundle }) {
        PlugInPointer plugIn = make(form, &controller, &plugInBundle, &bundle);
        QVERIFY(plugIn);
        QVERIFY(!plugIn->respondsTo(operation));
    }
}

// Every row spoils a single condition and leaves the rest in order, so a refusal can be traced to
// that condition.
void TestScriptPlugIn::factoryRefusesWhatItCannotMake_data()
{
    QTest::addColumn<unsigned>("version");
    QTest::addColumn<Form>("form");
    QTest::addColumn<bool>("withController");
    QTest::addColumn<bool>("withPlugInBundle");
    QTest::addColumn<bool>("withBundle");

    const unsigned current = TaviPlugInInterfaceVersion;
    // The version is unsigned: if the current one were 0, this would wrap to the largest value and
    // still differ from it.
    QTest::newRow("older interface")
        << current - 1 << Form::WithPlugInControllerAndBundle << true << true << true;
    QTest::newRow("newer interface")
        << current + 1 << Form::WithPlugInControllerAndBundle << true << true << true;
    QTest::newRow("unknown initialiser") << current << static_cast<Form>(7) << true << true << true;
    QTest::newRow("negative initialiser")
        << current << static_cast<Form>(-1) << true << true << true;
    QTest::newRow("one argument, no controller")
        << current << Form::WithPlugInController << false << true << true;
    QTest::newRow("plug-in bundle form, no controller")
        << current << Form::WithPlugInControllerAndPlugInBundle << false << true << true;
    QTest::newRow("bundle form, no controller")
        << current << Form::WithPlugInControllerAndBundle << false << true << true;
    // The bundle of the other kind is passed, so a factory that quietly made do with it would be
    // caught.
    QTest::newRow("plug-in bundle form, only the other bundle")
        << current << Form::WithPlugInControllerAndPlugInBundle << true << false << true;
    QTest::newRow("bundle form, only the other bundle")
        << current << Form::WithPlugInControllerAndBundle << true << true << false;
}

void TestScriptPlugIn::factoryRefusesWhatItCannotMake()
{
    QFETCH(unsigned, version);
    QFETCH(Form, form);
    QFETCH(bool, withController);
    QFETCH(bool, withPlugInBundle);
    QFETCH(bool, withBundle);
    RecordingController controller("Delegate Name");
    HostPlugInBundle plugInBundle;
    const TaviBundle bundle(m_bundle.toStdString());
    PlugInPointer plugIn = make(form, withController ? &controller : nullptr,
        withPlugInBundle ? &plugInBundle : nullptr, withBundle ? &bundle : nullptr, version);
    QVERIFY(!plugIn);
    // A refusal has to come before the host is asked for anything, so the arguments are judged
    // first and the delegate fetched after.
    QVERIFY(controller.requests.empty());
}

void TestScriptPlugIn::throwingControllerGivesNoPlugIn()
{
    RecordingController controller("Delegate Name");
    controller.throwOnRequest = true;
    const TaviBundle bundle(m_bundle.toStdString());
    // The plug-in bundle may be null here because this form does not take one.
    PlugInPointer plugIn = make(Form::WithPlugInControllerAndBundle, &controller, nullptr, &bundle);
    // The exception is thrown in host code beneath the factory. It has to end inside the factory
    // as a null result, since one that escaped would abort this test function.
    QVERIFY(!plugIn);
    // Shows that the null came from the failed request and not from an argument refused
    // beforehand.
    QCOMPARE(controller.requests.size(), size_t(1));
}

void TestScriptPlugIn::templateBundleLayout()
{
    // Joined by the compiler, so the macro has to expand to a string literal. This looks at the
    // template itself, not at the copy.
    const QString contents = QStringLiteral(TWB_TEMPLATE_BUNDLE "/Contents/");
    const QFileInfo executable(contents + QStringLiteral("MacOS/TaviScriptPlugIn"));
    // isFile() follows links, so a link to a file has to be ruled out separately.
    QVERIFY(executable.isFile() && !executable.isSymLink());
    QVERIFY(executable.permissions().testFlag(QFileDevice::ExeOwner));
    QVERIFY(QFileInfo(contents + QStringLiteral("Info.plist")).isFile());
    const QDir resources(contents + QStringLiteral("Resources"));
    QVERIFY(resources.exists());
    // Hidden and System widen the listing to dot files, broken links and special files, so nothing
    // can sit in the folder unnoticed.
    QCOMPARE(
        resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList());
    QCOMPARE(QDir(contents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList { "Info.plist", "MacOS", "Resources" }));
}

void TestScriptPlugIn::templateInfoPlist()
{
    QFile file(QStringLiteral(TWB_TEMPLATE_BUNDLE "/Contents/Info.plist"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray xml = file.readAll();

    QString error;
    const QList<QPair<QString, QString>> entries = readTopLevelDictionary(xml, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // In file order, which is the sorted order the workbench's own writer keeps.
    const QList<QPair<QString, QString>> expected {
        { "CFBundleExecutable", "TaviScriptPlugIn" },
        { "CFBundleIdentifier", "com.velmo.TaviScriptPlugIn" },
        { "CFBundleInfoDictionaryVersion", "6.0" },
        { "CFBundleName", "TaviScriptPlugIn" },
        { "CFBundlePackageType", "BNDL" },
        { "CFBundleShortVersionString", "1.0" },
        { "CFBundleVersion", "1.0" },
        { "NSPrincipalClass", "TaviScriptPlugIn" },
        { "commands", "array of 0" },
    };
    // Lists are compared, so an extra, missing or reordered key fails, as does a changed value.
    QCOMPARE(entries, expected);

    // The platform's layout: standard header, tab indentation.
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                           "\"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n<dict>\n"));
    for (const QByteArray &line : xml.split('\n'))
        QVERIFY2(!line.startsWith(' '), line.constData());
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestScriptPlugIn)
#include "tst_plugin.moc"
