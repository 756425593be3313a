/*
 * Tests the Pop document model without a window: stacks and size strings as values, packages
 * written and read back, undo, resource names, working copies and the watch on opened files. Most
 * document tests start from fill(), which leaves three stacks, three resources and an empty
 * history. They change the document and then check its lists, its edited state, its undo steps and
 * the files on disk. The working folder is shared by the tests, so several counts rely on earlier
 * documents having cleaned up after themselves.
 */
#include "PopFixtures.h"
#include "ResultCheck.h"

#include "IdentifierStack.h"
#include "LocalizedStrings.h"
#include "Plist.h"
#include "PopDocument.h"
#include "PopPackage.h"
#include "Resource.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "VelmoCore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <sys/stat.h>

using namespace PopFixtures;

namespace {

// Gives addresses, so a comparison is about identity: an undo that put back an equal copy would
// not pass. The pointers own nothing and stay good while the document, its history or the test
// holds the stacks.
QList<IdentifierStack *> stackIds(const PopDocument &document)
{
    QList<IdentifierStack *> ids;
    for (const IdentifierStackRef &stack : document.identifierStacks())
        ids.append(stack.get());
    return ids;
}

QList<Resource *> resourceIds(const PopDocument &document)
{
    QList<Resource *> ids;
    for (const ResourceRef &resource : document.resources())
        ids.append(resource.get());
    return ids;
}

// Keeps the document's order. Tests that have just read a package of several resources sort the
// result first, so they do not depend on the order in which the folder was read.
QStringList resourceNames(const PopDocument &document)
{
    QStringList names;
    for (const ResourceRef &resource : document.resources())
        names.append(resource->filename());
    return names;
}

QList<QStringList> stackComponents(const PopDocument &document)
{
    QList<QStringList> all;
    for (const IdentifierStackRef &stack : document.identifierStacks())
        all.append(stack->components().value_or(QStringList { QStringLiteral("<none>") }));
    return all;
}

bool save(PopDocument &document, const QString &path)
{
    return bool(document.saveToPath(path, TWBTaviPopType, Document::SaveOperation::Save));
}

// The same save, handing the failure's error back through the last argument for tests that check
// or print it.
bool save(PopDocument &document, const QString &path, Error &error)
{
    return succeeded(
        document.saveToPath(path, TWBTaviPopType, Document::SaveOperation::Save), error);
}

// Builds the expected opening of a load error from the localized text itself, so rewording that
// text does not break the tests.
QString loadMessage(const QString &name)
{
    return TWBLocalizedFormat(QStringLiteral("PopLoadErrorMsg"), name);
}

} // namespace

class TestPopModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stackComponentsFromText_data();
    void stackComponentsFromText();
    void stackKeepsOneValueInTwoForms();
    void sizeStrings_data();
    void sizeStrings();
    void refusedSizeStrings_data();
    void refusedSizeStrings();

    void newDocumentWritesEmptyPackage();
    void writeThenReadGivesSameModel();
    void readsSamplePackage();
    void readsBinaryProperties();
    void badPackagesAreRefused_data();
    void badPackagesAreRefused();
    void wrongTypeIsRefused();
    void readAndRevertClearUndoHistory();
    void writeFailureKeepsSavedPackage();

    void listChangesUndoAndRedo_data();
    void listChangesUndoAndRedo();
    void undoneRemovalPutsBackSameResource();
    void resourceNamesAreSingleComponents_data();
    void resourceNamesAreSingleComponents();
    void resourceNamesAreUnique();
    void addedFolderWithLinksOutIsRefused();
    void renameIsUndoable();
    void workingCopies();
    void editsMarkEdited();
    void openedResourceIsWatched();
    void failedOpenIsReported();

private:
    // A document holding three stacks and three resources (a.txt, b.txt, c-folder).
    void fill(PopDocument &document);
    QString sourceDir() const { return m_temp.filePath(QStringLiteral("sources")); }

    // Holds the source files and the packages that the tests save. It is shared by the whole run,
    // so each test uses package names of its own.
    QTemporaryDir m_temp;
};

void TestPopModel::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QVERIFY(writeFile(sourceDir() + QStringLiteral("/a.txt"), "alpha\n"));
    QVERIFY(writeFile(sourceDir() + QStringLiteral("/b.txt"), "bravo\n"));
    QVERIFY(writeFile(sourceDir() + QStringLiteral("/c-folder/inner/deep.txt"), "deep\n"));
    QVERIFY(writeFile(sourceDir() + QStringLiteral("/c-folder/top.sh"), "#!/bin/sh\n"));
    // The execute bit gives the folder a file with an unusual mode, so the snapshots notice when a
    // copy loses permissions.
    QVERIFY(QFile::setPermissions(sourceDir() + QStringLiteral("/c-folder/top.sh"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Shares its name with the first source but not its contents, for the tests about names
    // already taken.
    QVERIFY(writeFile(sourceDir() + QStringLiteral("/other/a.txt"), "another alpha\n"));
    // Later tests count the working folder's entries outright, so something left there by an
    // earlier run would upset them.
    QVERIFY(workingEntries().isEmpty());
}

// The order is fixed and tests rely on it: a.txt is at index 0, b.txt at 1 and c-folder at 2. A
// check that fails in here marks the test as failed but returns from this helper alone, so the
// calling test still goes on.
void TestPopModel::fill(PopDocument &document)
{
    for (const char *text : { "one", "two", "three" }) {
        document.insertObjectInIdentifierStacksAtIndex(
            IdentifierStack::identifierStackWithString(QString::fromLatin1(text)),
            document.countOfIdentifierStacks());
    }
    QStringList refused;
    QCOMPARE(document.addResourcesFromPaths(
                 { sourceDir() + QStringLiteral("/a.txt"), sourceDir() + QStringLiteral("/b.txt"),
                     sourceDir() + QStringLiteral("/c-folder") },
                 &refused),
        3);
    QVERIFY(refused.isEmpty());
    // Filling is itself recorded and marks the document edited. Both are wiped, so a test can
    // expect exactly the steps it makes and start from an unedited document.
    document.undoStack()->clear();
    document.updateChangeCount(Document::ChangeCleared);
}

void TestPopModel::stackComponentsFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("components");
    // Each separator splits on its own and runs are not merged, so two spaces leave an empty
    // component between them.
    QTest::newRow("two spaces") << "a  b" << QStringList { "a", "", "b" };
    QTest::newRow("leading space") << " a" << QStringList { "", "a" };
    QTest::newRow("trailing space") << "a " << QStringList { "a", "" };
    // Empty text is one empty component. A stack that was never given a value is another case and
    // has no components at all.
    QTest::newRow("empty") << "" << QStringList { "" };
    QTest::newRow("tab") << "a\tb" << QStringList { "a", "b" };
    QTest::newRow("no-break space") << QStringLiteral("a\u00a0b") << QStringList { "a", "b" };
    QTest::newRow("ideographic space") << QStringLiteral("a\u3000b") << QStringList { "a", "b" };
    QTest::newRow("line break is no separator") << "a\nb" << QStringList { "a\nb" };
    QTest::newRow("dotted") << "source.python meta.function"
                            << QStringList { "source.python", "meta.function" };
}

void TestPopModel::stackComponentsFromText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, components);
    const IdentifierStackRef stack = IdentifierStack::identifierStackWithString(text);
    // Read through the other form from the one that was set, so this checks the splitting.
    QCOMPARE(stack->components(), components);
    // The text form read back is the components joined by single spaces.
    QCOMPARE(IdentifierStack::identifierStackWithComponents(components)->string(),
        components.join(QLatin1Char(' ')));
}

// A stack holds either form and derives the other on demand. Setting one form has to drop what was
// kept for the other, or the two would disagree.
void TestPopModel::stackKeepsOneValueInTwoForms()
{
    IdentifierStack empty;
    // An unset stack reports no value in both forms, while text() turns that into an empty string
    // for callers that need plain text.
    QCOMPARE(empty.components(), std::nullopt);
    QCOMPARE(empty.string(), std::nullopt);
    QCOMPARE(empty.text().size(), 0);

    IdentifierStack stack;
    stack.setString(QStringLiteral("x y"));
    QCOMPARE(stack.components(), QStringList({ "x", "y" }));
    stack.setComponents(QStringList { "p", "q", "r" });
    QCOMPARE(stack.string(), QStringLiteral("p q r")); // the old text was discarded
    stack.setString(QStringLiteral("z"));
    // The text replaces the components p, q and r set before it. Still seeing those would mean a
    // stale form was kept.
    QCOMPARE(stack.components(), QStringList { "z" });
}

void TestPopModel::sizeStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::newRow("written form") << "{640, 480}" << qint64(640) << qint64(480);
    // The negative number shows the direction: -3.7 becomes -3, where rounding down would give -4.
    QTest::newRow("fractions truncate toward zero") << "{12.9, -3.7}" << qint64(12) << qint64(-3);
    // A missing second number is taken as 0.
    QTest::newRow("one number") << "{12}" << qint64(12) << qint64(0);
    QTest::newRow("no space, no braces") << "7,8" << qint64(7) << qint64(8);
    QTest::newRow("spaces everywhere") << " { 1 , 2 } " << qint64(1) << qint64(2);
    QTest::newRow("exponent") << "{1e3, 2.5E1}" << qint64(1000) << qint64(25);
    // These have to be read as integers. A double cannot hold 9223372036854775807 and would round
    // it up to 9223372036854775808, which no longer fits.
    QTest::newRow("64-bit limits")
        << "{9223372036854775807, -9223372036854775808}" << std::numeric_limits<qint64>::max()
        << std::numeric_limits<qint64>::min();
}

void TestPopModel::sizeStrings()
{
    QFETCH(QString, text);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    const Result<PopPackage::PopSize> size = PopPackage::parseSizeString(text);
    // On a refusal the parser's own explanation is printed, which tells more than a wrong width
    // would.
    QVERIFY2(size, qPrintable(size.error().localizedRecoverySuggestion()));
    QCOMPARE(size->width, width);
    QCOMPARE(size->height, height);
    // What is written reads back exactly.
    const Result<PopPackage::PopSize> again
        = PopPackage::parseSizeString(PopPackage::sizeString(width, height));
    QVERIFY(again);
    QCOMPARE(again->width, width);
    QCOMPARE(again->height, height);
}

void TestPopModel::refusedSizeStrings_data()
{
    QTest::addColumn<QString>("text");
    // Covers texts with no number, half a pair of braces, a third number, trailing text, a missing
    // comma, values that are not finite and values out of range. 9223372036854775808 is one above
    // the largest 64-bit value and -9223372036854775809 one below the smallest, while 1e400 is too
    // large even for a double.
    for (const char *text : { "", "{}", "abc", "{abc, 1}", "{1, 2", "1, 2}", "{1, 2, 3}", "{1, 2}x",
             "{1 2}", "{nan, 1}", "{inf, 1}", "{1e400, 0}", "{0, -1e400}",
             "{9223372036854775808, 0}", "{-9223372036854775809, 0}", "{1e19, 0}", "{0x10, 1}" })
        QTest::newRow(text) << QString::fromLatin1(text);
}

void TestPopModel::refusedSizeStrings()
{
    QFETCH(QString, text);
    const Result<PopPackage::PopSize> size = PopPackage::parseSizeString(text);
    QVERIFY(!size);
    // A refusal has to carry text, because it ends up in the message about a package that cannot
    // be read.
    QVERIFY(!size.error().localizedRecoverySuggestion().isEmpty());
}

void TestPopModel::newDocumentWritesEmptyPackage()
{
    PopDocument document;
    const QString path = m_temp.filePath(QStringLiteral("New.pop"));
    Error error;
    QVERIFY2(save(document, path, error), qPrintable(error.displayText()));
    // Hidden entries are listed as well, so a leftover from writing would show up here.
    QCOMPARE(
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
        QStringList({ "Contents", "Properties.plist" }));
    QVERIFY(QDir(path + QStringLiteral("/Contents"))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    const PlistDictionaryRef properties
        = Plist::readDictionaryFile(path + QStringLiteral("/Properties.plist")).valueOr(nullptr);
    QVERIFY(properties);
    // All three keys are written even though nothing was set, so a new package has the same shape
    // as a filled one.
    QCOMPARE(properties->keys(), QStringList({ "IdentifierStacks", "ModeIdentifier", "Size" }));
    QCOMPARE(properties->string(QStringLiteral("Size")), QStringLiteral("{0, 0}"));
    // Present as an empty string, not left out.
    QCOMPARE(properties->value(QStringLiteral("ModeIdentifier")), PlistValue(QString()));
    QVERIFY(properties->value(QStringLiteral("IdentifierStacks")).isArray());
    QVERIFY(properties->value(QStringLiteral("IdentifierStacks")).toArray()->isEmpty());
}

void TestPopModel::writeThenReadGivesSameModel()
{
    const QString path = m_temp.filePath(QStringLiteral("RoundTrip.pop"));
    {
        // The block closes the document before the package is read, so what the reader finds can
        // have come from the package alone.
        PopDocument document;
        fill(document);
        // The largest 64-bit value would come back changed if the size passed through a double on
        // the way.
        document.setWidth(std::numeric_limits<qint64>::max());
        document.setHeight(-480);
        document.setModeIdentifier(QStringLiteral("com.example.mode"));
        // Indexes 3, 4 and 5 follow the three stacks made by fill(). They add the cases most
        // easily lost: an empty component, a tab as separator and a stack without a value.
        document.insertObjectInIdentifierStacksAtIndex(
            IdentifierStack::identifierStackWithString(QStringLiteral("a  b")), 3);
        document.insertObjectInIdentifierStacksAtIndex(
            IdentifierStack::identifierStackWithString(QStringLiteral("a\tb")), 4);
        document.insertObjectInIdentifierStacksAtIndex(std::make_shared<IdentifierStack>(), 5);
        QVERIFY(document.renameResource(1, QStringLiteral("renamed b.txt")));
        Error error;
        QVERIFY2(save(document, path, error), qPrintable(error.displayText()));
        // A successful save counts as the new unedited state, although the rename is still in the
        // history.
        QVERIFY(!document.isDocumentEdited());
    }
    // Closing the document removed its working copies.
    QVERIFY(workingEntries().isEmpty());

    PopDocument reader;
    Error error;
    QVERIFY2(succeeded(reader.readFromPath(path, TWBTaviPopType), error),
        qPrintable(error.displayText()));
    QCOMPARE(reader.width(), std::numeric_limits<qint64>::max());
    QCOMPARE(reader.height(), qint64(-480));
    QCOMPARE(reader.modeIdentifier(), QStringLiteral("com.example.mode"));
    // The stack without a value comes back with an empty component list, shown as an empty list
    // here and not as the marker.
    QCOMPARE(stackComponents(reader),
        QList<QStringList>(
            { { "one" }, { "two" }, { "three" }, { "a", "", "b" }, { "a", "b" }, {} }));
    // The tab returns as a space. The package keeps components and not the typed text, so "a", "b"
    // is joined again with a single space.
    QCOMPARE(reader.objectInIdentifierStacksAtIndex(4)->text(), QStringLiteral("a b"));
    QStringList names = resourceNames(reader);
    names.sort();
    QCOMPARE(names, QStringList({ "a.txt", "c-folder", "renamed b.txt" }));
    QVERIFY(!reader.isDocumentEdited());
    QCOMPARE(reader.undoStack()->count(), 0);

    // Each resource came back as its own working copy with the same contents and modes.
    for (const ResourceRef &resource : reader.resources()) {
        // The slash is part of the comparison, so a neighbouring folder whose name merely starts
        // the same does not pass.
        QVERIFY(resource->path().startsWith(workingFolder() + QLatin1Char('/')));
        // The renamed resource has no source under its new name, so it is compared with the file
        // it was made from.
        const QString source = resource->filename() == QLatin1String("renamed b.txt")
            ? sourceDir() + QStringLiteral("/b.txt")
            : sourceDir() + QLatin1Char('/') + resource->filename();
        // For a folder the snapshots also compare the modes inside it. For a single file the bytes
        // are compared.
        if (QFileInfo(source).isDir())
            QCOMPARE(snapshot(resource->path()), snapshot(source));
        else
            QCOMPARE(readFile(resource->path()), readFile(source));
    }
    // One entry for each resource, since every working copy sits in a folder of its own.
    QCOMPARE(workingEntries().size(), 3);

    // An unchanged document writes the same properties again.
    const QString again = m_temp.filePath(QStringLiteral("RoundTripAgain.pop"));
    QVERIFY(save(reader, again));
    // The files are compared byte by byte, so a change in key order or number format fails even if
    // it reads back as the same model.
    QCOMPARE(readFile(again + QStringLiteral("/Properties.plist")),
        readFile(path + QStringLiteral("/Properties.plist")));
    QCOMPARE(snapshot(again + QStringLiteral("/Contents")),
        snapshot(path + QStringLiteral("/Contents")));
}

void TestPopModel::readsSamplePackage()
{
    const QString package = fixture(QStringLiteral("Sample.pop"));
    const QMap<QString, QByteArray> before = snapshot(package);
    PopDocument document;
    QSignalSpy reset(&document, &PopDocument::contentsReset);
    Error error;
    QVERIFY2(succeeded(document.readFromPath(package, TWBTaviPopType), error),
        qPrintable(error.displayText()));
    // One reset for the whole read. A signal for each list or value would let listeners see a
    // half-replaced document.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(document.width(), qint64(12));
    QCOMPARE(document.height(), qint64(-3));
    QCOMPARE(document.modeIdentifier(), QStringLiteral("com.velmo.tavi.mode.python"));
    QCOMPARE(stackComponents(document),
        QList<QStringList>({ { "source.python", "meta.function" }, { "a", "", "b" }, {} }));
    // Two spaces survive because the empty component between them is kept and joined back.
    QCOMPARE(document.objectInIdentifierStacksAtIndex(1)->text(), QStringLiteral("a  b"));
    QStringList names = resourceNames(document);
    names.sort();
    QCOMPARE(names, QStringList({ ".settings", "Images", "notes.txt" }));
    QVERIFY(!document.isDocumentEdited());
    QCOMPARE(snapshot(package), before); // opening never changes the package

    // The extra top-level entry is not written back.
    const QString saved = m_temp.filePath(QStringLiteral("SampleSaved.pop"));
    QVERIFY(save(document, saved));
    // The document knows about its properties and resources and about nothing else in the package,
    // so other entries are dropped on saving.
    QVERIFY(!QFileInfo::exists(saved + QStringLiteral("/ReadMe.txt")));
    // A hidden file and a folder are among the resources, so this also shows that neither is lost
    // or flattened.
    QCOMPARE(snapshot(saved + QStringLiteral("/Contents")),
        snapshot(package + QStringLiteral("/Contents")));
}

void TestPopModel::readsBinaryProperties()
{
    PopDocument document;
    Error error;
    // The call is the same as for an XML package: the caller does not say which property list
    // format to expect.
    QVERIFY2(succeeded(document.readFromPath(fixture(QStringLiteral("Binary.pop")), TWBTaviPopType),
                 error),
        qPrintable(error.displayText()));
    QCOMPARE(document.width(), qint64(640));
    QCOMPARE(document.height(), qint64(480));
    QCOMPARE(document.modeIdentifier(), QStringLiteral("binary.mode"));
    QCOMPARE(stackComponents(document), QList<QStringList>({ { "x", "y" } }));
    QCOMPARE(resourceNames(document), QStringList { "data.bin" });
}

void TestPopModel::badPackagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("properties"); // null: no Properties.plist
    QTest::addColumn<QString>("layout"); // extra hostile structure
    QTest::addColumn<QString>("reason"); // a part of the message that says why

    // Valid on its own, so a row that pairs it with a spoiled layout can fail for the layout
    // alone.
    const QByteArray fine = propertiesXml("\t<key>Size</key>\n\t<string>{1, 2}</string>\n");
    auto size = [](const QByteArray &value) {
        return propertiesXml("\t<key>Size</key>\n\t<string>" + value + "</string>\n");
    };
    QTest::newRow("no Properties.plist") << QByteArray() << ""
                                         << "Properties.plist";
    QTest::newRow("not a property list") << QByteArray("{ not xml at all") << ""
                                         << "Properties.plist";
    // Cut in the middle, so the start looks right and the fault appears only as parsing goes on.
    QTest::newRow("truncated XML") << fine.left(fine.size() / 2) << ""
                                   << "Properties.plist";
    QTest::newRow("top level is an array")
        << QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><array/></plist>\n") << ""
        << "dictionary";
    QTest::newRow("Size does not parse") << size("{abc}") << ""
                                         << "{abc}";
    QTest::newRow("Size is empty") << size("") << ""
                                   << "size";
    QTest::newRow("Size is not a number pair") << size("{1, 2, 3}") << ""
                                               << "{1, 2, 3}";
    // The text is a well-formed number but becomes infinity as a double, so the message speaks of
    // a finite value. The next row has no number at all, and its message quotes the text.
    QTest::newRow("Size is not finite") << size("{1e400, 3}") << ""
                                        << "finite";
    QTest::newRow("Size is NaN") << size("{nan, 3}") << ""
                                 << "{nan, 3}";
    QTest::newRow("Size does not fit") << size("{9223372036854775808, 1}") << ""
                                       << "large";
    QTest::newRow("Size does not fit below") << size("{0, -1e19}") << ""
                                             << "large";
    QTest::newRow("Size is a number")
        << propertiesXml("\t<key>Size</key>\n\t<integer>640</integer>\n") << ""
        << "Size";
    QTest::newRow("ModeIdentifier is a number")
        << propertiesXml("\t<key>ModeIdentifier</key>\n\t<integer>1</integer>\n") << ""
        << "ModeIdentifier";
    QTest::newRow("IdentifierStacks is a text")
        << propertiesXml("\t<key>IdentifierStacks</key>\n\t<string>a b</string>\n") << ""
        << "IdentifierStacks";
    // The outer value is an array as required, so the check has to look at each element as well.
    // The next row goes one level deeper.
    QTest::newRow("a stack is a text")
        << propertiesXml("\t<key>IdentifierStacks</key>\n\t<array><string>a</string></array>\n")
        << ""
        << "IdentifierStacks";
    QTest::newRow("a component is a number")
        << propertiesXml("\t<key>IdentifierStacks</key>\n"
                         "\t<array><array><integer>3</integer></array></array>\n")
        << ""
        << "IdentifierStacks";
    QTest::newRow("Properties.plist is a folder") << fine << "propertiesFolder"
                                                  << "Properties.plist";
    QTest::newRow("Properties.plist is a link out") << fine << "propertiesLink"
                                                    << "Properties.plist";
    QTest::newRow("Contents is a file") << fine << "contentsFile"
                                        << "Contents";
    QTest::newRow("Contents is a link out") << fine << "contentsLink"
                                            << "Contents";
    QTest::newRow("a resource is a link out") << fine << "resourceLink"
                                              << "link";
    QTest::newRow("a resource is a pipe") << fine << "resourcePipe"
                                          << "pipe";
    QTest::newRow("the package is a file") << QByteArray() << "packageFile"
                                           << "folder";
    QTest::newRow("the package is missing") << QByteArray() << "packageMissing"
                                            << "exist";
}

// Builds a package with one flaw and reads it into a document that already has contents. The read
// has to fail with a message naming the reason, and the document, its history, the working folder
// and the files on disk have to stay as they were.
void TestPopModel::badPackagesAreRefused()
{
    QFETCH(QByteArray, properties);
    QFETCH(QString, layout);
    QFETCH(QString, reason);

    QTemporaryDir temp;
    const QString outside = temp.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/secret.txt"), "secret\n"));
    // A valid property list outside the package. If the link to it were followed, the read would
    // succeed with a size of 9 by 9, so the link row cannot fail for some other reason.
    QVERIFY(writeFile(outside + QStringLiteral("/Properties.plist"),
        propertiesXml("\t<key>Size</key>\n\t<string>{9, 9}</string>\n")));
    const QString package = temp.filePath(QStringLiteral("Hostile.pop"));
    QVERIFY(QDir().mkpath(package + QStringLiteral("/Contents")));
    // An ordinary resource beside the flawed one, so a read that has already copied this one has
    // something to clean up when it fails.
    QVERIFY(writeFile(package + QStringLiteral("/Contents/good.txt"), "good\n"));
    const QString propertiesPath = package + QStringLiteral("/Properties.plist");
    // Null means that the file is not written, which differs from writing an empty one.
    if (!properties.isNull())
        QVERIFY(writeFile(propertiesPath, properties));
    // These branches turn the ordinary package into the flawed one. What stands in the way is
    // removed first, since a folder or link cannot be made under a name that exists.
    if (layout == QLatin1String("propertiesFolder")) {
        QVERIFY(QFile::remove(propertiesPath));
        QVERIFY(QDir().mkdir(propertiesPath));
    } else if (layout == QLatin1String("propertiesLink")) {
        QVERIFY(QFile::remove(propertiesPath));
        QVERIFY(QFile::link(outside + QStringLiteral("/Properties.plist"), propertiesPath));
    } else if (layout == QLatin1String("contentsFile")) {
        QVERIFY(QDir(package + QStringLiteral("/Contents")).removeRecursively());
        QVERIFY(writeFile(package + QStringLiteral("/Contents"), "file\n"));
    } else if (layout == QLatin1String("contentsLink")) {
        QVERIFY(QDir(package + QStringLiteral("/Contents")).removeRecursively());
        QVERIFY(QFile::link(outside, package + QStringLiteral("/Contents")));
    } else if (layout == QLatin1String("resourceLink")) {
        // The name sorts after good.txt, so a reader that goes by name meets it when a working
        // copy already exists.
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"),
            package + QStringLiteral("/Contents/zz-secret.txt")));
    } else if (layout == QLatin1String("resourcePipe")) {
        // Opening a pipe for reading waits for a writer, so a reader that did not check the type
        // first would hang here.
        const QByteArray pipe = QFile::encodeName(package + QStringLiteral("/Contents/zz-pipe"));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    } else if (layout == QLatin1String("packageFile")) {
        QVERIFY(QDir(package).removeRecursively());
        QVERIFY(writeFile(package, "not a folder\n"));
    } else if (layout == QLatin1String("packageMissing")) {
        QVERIFY(QDir(package).removeRecursively());
    }

    // A document that already holds something: a failed read leaves it as it was.
    PopDocument document;
    // The sample gives the document resources with working copies of their own, which the failed
    // read must neither drop nor delete.
    QVERIFY(document.readFromPath(fixture(QStringLiteral("Sample.pop")), TWBTaviPopType));
    // Differs from the sample's width of 12, so a document reloaded from the sample would be
    // noticed.
    document.setWidth(77);
    // Records the single undo step that is counted below. Setting the width records none.
    document.insertObjectInIdentifierStacksAtIndex(std::make_shared<IdentifierStack>(), 0);
    const QList<IdentifierStack *> stacksBefore = stackIds(document);
    const QList<Resource *> resourcesBefore = resourceIds(document);
    const QStringList workingBefore = workingEntries();
    // Taken from the parent folder, so it covers the files outside the package too.
    const QMap<QString, QByteArray> packageBefore = snapshot(temp.path());

    Error error;
    QVERIFY(!succeeded(document.readFromPath(package, TWBTaviPopType), error));
    QCOMPARE(error.domain(), TWBErrorDomain);
    const QString message = error.localizedRecoverySuggestion();
    // The message names the package without its extension, hence "Hostile" and not "Hostile.pop".
    QVERIFY2(message.startsWith(loadMessage(QStringLiteral("Hostile"))), qPrintable(message));
    QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));

    QCOMPARE(document.width(), qint64(77));
    // Compared by identity: lists rebuilt with equal contents would not match the objects that the
    // undo step refers to.
    QCOMPARE(stackIds(document), stacksBefore);
    QCOMPARE(resourceIds(document), resourcesBefore);
    QCOMPARE(document.undoStack()->count(), 1); // its steps still fit the lists
    for (const ResourceRef &resource : document.resources())
        QVERIFY(QFileInfo::exists(resource->path()));
    QCOMPARE(workingEntries(), workingBefore); // nothing half-read left behind
    QCOMPARE(snapshot(temp.path()), packageBefore); // nothing in or out of the package touched
}

void TestPopModel::wrongTypeIsRefused()
{
    PopDocument document;
    Error error;
    // The package itself is sound, so the type is the one thing that can be refused.
    QVERIFY(!succeeded(
        document.readFromPath(fixture(QStringLiteral("Sample.pop")), TWBTaviPlugInType), error));
    QVERIFY(!error.isNull());
    // The refusal comes before any resource is copied, so no working copies remain.
    QVERIFY(workingEntries().isEmpty());
    const QString path = m_temp.filePath(QStringLiteral("WrongType.pop"));
    QVERIFY(!succeeded(document.writeBundle(path, TWBTaviPlugInType), error));
    // The type is checked before anything is created, so not even an empty folder appears.
    QVERIFY(!QFileInfo::exists(path));
}

void TestPopModel::readAndRevertClearUndoHistory()
{
    const QString path = m_temp.filePath(QStringLiteral("Revert.pop"));
    PopDocument document;
    fill(document);
    document.setWidth(10);
    // The width of 10 goes into the package. The 11 set later is the value that the revert has to
    // discard.
    QVERIFY(save(document, path));

    // Steps made before a read would name positions in lists that are gone.
    document.removeObjectFromResourcesAtIndex(0);
    document.insertObjectInIdentifierStacksAtIndex(std::make_shared<IdentifierStack>(), 1);
    document.setWidth(11);
    // The removal and the insertion are recorded, while setting the width is a plain store and
    // adds no step.
    QCOMPARE(document.undoStack()->count(), 2);
    QVERIFY(document.isDocumentEdited());
    Error error;
    QVERIFY2(succeeded(document.revertToContentsOfPath(path, TWBTaviPopType), error),
        qPrintable(error.displayText()));
    QCOMPARE(document.undoStack()->count(), 0);
    QVERIFY(!document.undoStack()->canUndo());
    QVERIFY(!document.isDocumentEdited());
    QCOMPARE(document.width(), qint64(10));
    QCOMPARE(document.countOfResources(), 3);
    QCOMPARE(document.countOfIdentifierStacks(), 3);
    // The working copies of the resources held before the revert are gone.
    QCOMPARE(workingEntries().size(), 3);

    // Makes a step after the revert, so the plain read below has a history to clear as well.
    document.removeObjectFromIdentifierStacksAtIndex(0);
    QVERIFY(succeeded(document.readFromPath(path, TWBTaviPopType), error));
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(document.countOfIdentifierStacks(), 3);
}

void TestPopModel::writeFailureKeepsSavedPackage()
{
    const QString path = m_temp.filePath(QStringLiteral("Kept.pop"));
    PopDocument document;
    fill(document);
    QVERIFY(save(document, path));
    const QMap<QString, QByteArray> saved = snapshot(path);

    // A working copy that vanished: the save fails and the saved package stays.
    QVERIFY(QFile::remove(document.objectInResourcesAtIndex(0)->path()));
    document.setWidth(99);
    Error error;
    QVERIFY(!save(document, path, error));
    // The low-level failure is wrapped in the application's own error, whose text starts with the
    // write message for this package and also names the resource.
    QCOMPARE(error.domain(), TWBErrorDomain);
    QVERIFY2(error.localizedRecoverySuggestion().contains(QStringLiteral("a.txt")),
        qPrintable(error.displayText()));
    QVERIFY(error.localizedRecoverySuggestion().startsWith(
        TWBLocalizedFormat(QStringLiteral("PopWriteErrorMsg"), QStringLiteral("Kept"))));
    QCOMPARE(snapshot(path), saved);
    // The listing includes hidden entries and matches the name anywhere, so a temporary folder
    // named after the package would be found.
    QCOMPARE(QDir(m_temp.path())
                 .entryList({ QStringLiteral("*Kept*") }, QDir::AllEntries | QDir::Hidden),
        QStringList { "Kept.pop" }); // no staging left beside it
    // A failed save must not pass for a successful one: the new width is still unsaved.
    QVERIFY(document.isDocumentEdited());

    // Writing straight into an existing item is refused without touching it.
    QVERIFY(!succeeded(document.writeBundle(path, TWBTaviPopType), error));
    QCOMPARE(snapshot(path), saved);
}

void TestPopModel::listChangesUndoAndRedo_data()
{
    QTest::addColumn<QString>("change");
    // The texts serve both as row names and as the switch in the test below, so a new change needs
    // an entry here and a branch there.
    for (const char *change :
        { "insert stack", "remove stack", "replace stack", "insert resource", "remove resource",
            "replace resource", "remove two stacks", "remove two resources", "add resources" })
        QTest::newRow(change) << QString::fromLatin1(change);
}

// Runs one change and tracks the expected lists beside it. The same comparison by identity is then
// made after the change, after undo and after redo.
void TestPopModel::listChangesUndoAndRedo()
{
    QFETCH(QString, change);
    PopDocument document;
    fill(document);
    const QList<IdentifierStack *> stacks = stackIds(document);
    const QList<Resource *> resources = resourceIds(document);
    // Held by the test to its end, so the address in the expected list stays valid while the step
    // is undone. The new resource is held in the same way.
    const IdentifierStackRef newStack = IdentifierStack::identifierStackWithString("new");
    ResourceRef newResource;
    // Matches "insert resource" alone: the leading space and the singular rule out "add
    // resources", and the "re" test rules out removing and replacing. A resource is made only when
    // it is needed, since making one creates a working copy.
    if (change.endsWith(QLatin1String(" resource")) && !change.startsWith(QLatin1String("re"))) {
        newResource = Resource::resourceWithSourcePath(sourceDir() + QStringLiteral("/other"))
                          .valueOr(nullptr);
        QVERIFY(newResource);
    }
    if (change == QLatin1String("replace resource")) {
        newResource = Resource::resourceWithSourcePath(sourceDir() + QStringLiteral("/other"))
                          .valueOr(nullptr);
        QVERIFY(newResource);
    }

    // Copies of the lists before the change. Each branch applies to them what the document should
    // do, and the untouched list checks that the other kind was left alone.
    QList<IdentifierStack *> stacksAfter = stacks;
    QList<Resource *> resourcesAfter = resources;
    if (change == QLatin1String("insert stack")) {
        QVERIFY(document.insertObjectInIdentifierStacksAtIndex(newStack, 1));
        stacksAfter.insert(1, newStack.get());
    } else if (change == QLatin1String("remove stack")) {
        QVERIFY(document.removeObjectFromIdentifierStacksAtIndex(1));
        stacksAfter.removeAt(1);
    } else if (change == QLatin1String("replace stack")) {
        QVERIFY(document.replaceObjectInIdentifierStacksAtIndex(1, newStack));
        stacksAfter[1] = newStack.get();
    } else if (change == QLatin1String("insert resource")) {
        QVERIFY(document.insertObjectInResourcesAtIndex(newResource, 1));
        resourcesAfter.insert(1, newResource.get());
    } else if (change == QLatin1String("remove resource")) {
        QVERIFY(document.removeObjectFromResourcesAtIndex(1));
        resourcesAfter.removeAt(1);
    } else if (change == QLatin1String("replace resource")) {
        QVERIFY(document.replaceObjectInResourcesAtIndex(1, newResource));
        resourcesAfter[1] = newResource.get();
    } else if (change == QLatin1String("remove two stacks")) {
        document.removeIdentifierStacksAtIndexes({ 0, 2 });
        stacksAfter = { stacks.at(1) };
    } else if (change == QLatin1String("remove two resources")) {
        // The indexes come in descending order, unlike those for the stacks. Removing 2 and 0 has
        // to leave the middle one either way; deleting 0 first and then 2 without care would miss
        // the last.
        document.removeResourcesAtIndexes({ 2, 0 });
        resourcesAfter = { resources.at(1) };
    } else if (change == QLatin1String("add resources")) {
        // The folder "other" is new, but other/a.txt has the name of the resource at index 0, so
        // one of the two is added and the step covers just that one.
        QCOMPARE(document.addResourcesFromPaths({ sourceDir() + QStringLiteral("/other"),
                     sourceDir() + QStringLiteral("/other/a.txt") }),
            1); // the second name is taken
        // The document made the new resource itself, so there is no pointer to predict. The list
        // is read back for the undo and redo checks, and its length is checked here.
        resourcesAfter = resourceIds(document);
        QCOMPARE(resourcesAfter.size(), 4);
    }
    // One user action, one step.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(stackIds(document), stacksAfter);
    QCOMPARE(resourceIds(document), resourcesAfter);
    QVERIFY(document.isDocumentEdited());

    document.undoStack()->undo();
    QCOMPARE(stackIds(document), stacks);
    QCOMPARE(resourceIds(document), resources);
    // Undoing back to the point where fill() cleared the state makes the document unedited again,
    // not merely equal.
    QVERIFY(!document.isDocumentEdited());

    document.undoStack()->redo();
    QCOMPARE(stackIds(document), stacksAfter);
    QCOMPARE(resourceIds(document), resourcesAfter);
    QVERIFY(document.isDocumentEdited());

    // A second undo after the redo shows that the redo left the step in a state from which it can
    // be reversed again.
    document.undoStack()->undo();
    QCOMPARE(stackIds(document), stacks);
    QCOMPARE(resourceIds(document), resources);
}

void TestPopModel::undoneRemovalPutsBackSameResource()
{
    PopDocument document;
    fill(document);
    // A share held by the test, so the second half can tell the history's hold on the resource
    // from this one.
    ResourceRef removed = document.objectInResourcesAtIndex(1);
    const QString path = removed->path();
    document.removeObjectFromResourcesAtIndex(1);
    // Kept alive, with its working copy, while the history can put it back.
    QVERIFY(QFileInfo::exists(path));
    document.undoStack()->undo();
    // Compares the shared pointers, so it has to be the same object and not a new resource with
    // the same file.
    QCOMPARE(document.objectInResourcesAtIndex(1), removed);
    QCOMPARE(document.objectInResourcesAtIndex(1)->path(), path);
    QCOMPARE(readFile(path), QByteArray("bravo\n"));

    // Once no step can bring it back and nothing else holds it, its working copy goes,
    // folder and all.
    document.removeObjectFromResourcesAtIndex(1);
    // The working copy's own folder, taken while the path can still be asked for. Deleting the
    // file alone would leave this folder behind.
    const QString folder = QFileInfo(path).path();
    document.undoStack()->clear();
    QVERIFY(QFileInfo::exists(path)); // still held here
    const QStringList before = workingEntries();
    // The last share goes here, and the destruction of the resource removes its files at once,
    // without waiting for the document to close.
    removed.reset();
    QVERIFY(!QFileInfo::exists(folder));
    // Exactly one entry less, so the copies of the resources still in the document are untouched.
    QCOMPARE(workingEntries().size(), before.size() - 1);
}

void TestPopModel::resourceNamesAreSingleComponents_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("separator") << "x/y";
    // From the working copy at folder/a.txt, this name would lead one level up, into the working
    // folder itself.
    QTest::newRow("climbs out") << "../escaped.txt";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("empty") << "";
    QTest::newRow("absolute") << "/tmp/abs.txt";
    // System calls read a name up to the first NUL, so this one would act as "a" on disk and
    // differ from the name the model shows.
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
}

// A refused name has to leave no trace: no move on disk, no undo step and no edited mark. The last
// part tries the same name on the resource directly, so the rule does not depend on the document.
void TestPopModel::resourceNamesAreSingleComponents()
{
    QFETCH(QString, name);
    PopDocument document;
    fill(document);
    const ResourceRef resource = document.objectInResourcesAtIndex(0);
    const QString path = resource->path();
    const QString folder = QFileInfo(path).path();
    const QMap<QString, QByteArray> workingBefore = snapshot(workingFolder());
    // The parent is watched too, in case a name leads further up than the working folder.
    const QMap<QString, QByteArray> parentBefore = snapshot(QFileInfo(workingFolder()).path());

    Error error;
    QVERIFY(!succeeded(document.renameResource(0, name), error));
    QCOMPARE(error.domain(), TWBErrorDomain);
    QVERIFY(!error.localizedRecoverySuggestion().isEmpty());
    QCOMPARE(resource->path(), path);
    QCOMPARE(document.undoStack()->count(), 0);
    QVERIFY(!document.isDocumentEdited());
    QCOMPARE(snapshot(workingFolder()), workingBefore);
    QCOMPARE(snapshot(QFileInfo(workingFolder()).path()), parentBefore);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/abs.txt")));
    // Bypasses renameResource, so the resource has to check the name for itself.
    QVERIFY(!resource->setFilename(name));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "a.txt" });
}

void TestPopModel::resourceNamesAreUnique()
{
    PopDocument document;
    fill(document);
    const QStringList names = resourceNames(document);

    Error error;
    QVERIFY(!succeeded(document.renameResource(0, QStringLiteral("b.txt")), error));
    QVERIFY(error.localizedRecoverySuggestion().contains(QStringLiteral("b.txt")));
    const ResourceRef sameName
        = Resource::resourceWithSourcePath(sourceDir() + QStringLiteral("/other/a.txt"))
              .valueOr(nullptr);
    QVERIFY(sameName);
    QVERIFY(!succeeded(document.insertObjectInResourcesAtIndex(sameName, 0), error));
    // Index 1 is b.txt, so a.txt would be there twice, at 0 and at 1. The replacement at index 0
    // further down passes because the old a.txt leaves in the same step.
    QVERIFY(!succeeded(document.replaceObjectInResourcesAtIndex(1, sameName), error));
    // Replacing a resource by one of its own name is fine: only one stays.
    QVERIFY(document.replaceObjectInResourcesAtIndex(0, sameName));
    // Puts the original a.txt back, and the cleared history then makes the count of 0 below
    // meaningful.
    document.undoStack()->undo();
    document.undoStack()->clear();

    QStringList refused;
    QCOMPARE(
        document.addResourcesFromPaths({ sourceDir() + QStringLiteral("/other/a.txt") }, &refused),
        0);
    // A refused path is reported as text naming the file, and when nothing was added, no empty
    // step is recorded.
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.first().contains(QStringLiteral("a.txt")));
    QCOMPARE(resourceNames(document), names);
    QCOMPARE(document.undoStack()->count(), 0);

    // Undo never brings back a name another resource took meanwhile.
    document.removeObjectFromResourcesAtIndex(0); // a.txt
    QVERIFY(document.renameResource(0, QStringLiteral("a.txt"))); // b.txt takes the name
    // Steps are undone in reverse order: the rename goes first and frees a.txt, and then the
    // removal can bring its owner back. The other order would put two resources under one name.
    document.undoStack()->undo();
    document.undoStack()->undo();
    QCOMPARE(resourceNames(document), names);
    // The file on disk has to follow the undone rename, not just the name in the model.
    QCOMPARE(QFileInfo(document.objectInResourcesAtIndex(1)->path()).fileName(),
        QStringLiteral("b.txt"));
}

void TestPopModel::addedFolderWithLinksOutIsRefused()
{
    const QString folder = m_temp.filePath(QStringLiteral("linked"));
    QVERIFY(writeFile(folder + QStringLiteral("/inside.txt"), "inside\n"));
    // The target is relative, so the link still points inside the folder after the folder has been
    // copied elsewhere.
    QVERIFY(QFile::link(QStringLiteral("inside.txt"), folder + QStringLiteral("/alias")));
    // Links that stay inside are fine.
    QVERIFY(Resource::resourceWithSourcePath(folder));
    // An absolute target outside the folder. Copied as it is, an edit through the working copy
    // would reach the original file.
    QVERIFY(QFile::link(sourceDir() + QStringLiteral("/a.txt"), folder + QStringLiteral("/out")));
    const Result<ResourceRef> refused = Resource::resourceWithSourcePath(folder);
    QVERIFY(!refused);
    const QString error = refused.error().localizedRecoverySuggestion();
    // The message gives the link's place in the source folder, which is where the user can find
    // it, and not in a temporary copy.
    QVERIFY2(error.contains(folder + QStringLiteral("/out")) && error.contains("outside"),
        qPrintable(error));
    QCOMPARE(readFile(sourceDir() + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
}

void TestPopModel::renameIsUndoable()
{
    PopDocument document;
    fill(document);
    // The folder is used because a rename has to move a whole tree and not just one file.
    const ResourceRef resource = document.objectInResourcesAtIndex(2);
    const QString oldPath = resource->path();
    QSignalSpy changed(&document, &PopDocument::itemChanged);

    QVERIFY(document.renameResource(2, QStringLiteral("Folder 2")));
    // One signal for one rename, so a view refreshes the row once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(resource->filename(), QStringLiteral("Folder 2"));
    QVERIFY(!QFileInfo::exists(oldPath));
    // The paths in a snapshot are relative to its root, so the folder's own new name does not
    // affect the comparison.
    QCOMPARE(snapshot(resource->path()), snapshot(sourceDir() + QStringLiteral("/c-folder")));
    QVERIFY(document.isDocumentEdited());

    document.undoStack()->undo();
    QCOMPARE(resource->path(), oldPath);
    QVERIFY(QFileInfo(oldPath).isDir());
    // The undo restores the unedited state together with the old path.
    QVERIFY(!document.isDocumentEdited());
    document.undoStack()->redo();
    QCOMPARE(resource->filename(), QStringLiteral("Folder 2"));

    // Its current name changes nothing and records nothing.
    QVERIFY(document.renameResource(2, QStringLiteral("Folder 2")));
    // The count is still the single step of the first rename, now redone.
    QCOMPARE(document.undoStack()->count(), 1);
}

void TestPopModel::workingCopies()
{
    const QMap<QString, QByteArray> sourcesBefore = snapshot(sourceDir());
    QString folderPath;
    {
        // The resources live within this block. Their destruction at its end is what the last
        // checks look at.
        const ResourceRef file
            = Resource::resourceWithSourcePath(sourceDir() + QStringLiteral("/a.txt"))
                  .valueOr(nullptr);
        QVERIFY(file);
        QCOMPARE(file->filename(), QStringLiteral("a.txt"));
        // The path is the working folder, then a folder made for this resource, then the file
        // name. Dropping the last two parts has to give the working folder.
        QCOMPARE(QFileInfo(file->path()).path().section(QLatin1Char('/'), 0, -2), workingFolder());
        QCOMPARE(readFile(file->path()), QByteArray("alpha\n"));

        // The trailing slash matters: taken literally, the last part of this path is empty, and
        // the name still has to come out as c-folder.
        const ResourceRef folder
            = Resource::resourceWithSourcePath(sourceDir() + QStringLiteral("/c-folder/"))
                  .valueOr(nullptr);
        QVERIFY(folder);
        QCOMPARE(folder->filename(), QStringLiteral("c-folder"));
        QCOMPARE(snapshot(folder->path()), snapshot(sourceDir() + QStringLiteral("/c-folder")));
        // Separate folders let two resources with the same file name exist at once, as happens
        // when one replaces the other.
        QVERIFY(QFileInfo(file->path()).path() != QFileInfo(folder->path()).path());
        folderPath = QFileInfo(folder->path()).path();

        // A link given as the source is copied as what it points to: editing the working
        // copy must not reach the original.
        const QString link = m_temp.filePath(QStringLiteral("link-to-b.txt"));
        QVERIFY(QFile::link(sourceDir() + QStringLiteral("/b.txt"), link));
        const ResourceRef linked = Resource::resourceWithSourcePath(link).valueOr(nullptr);
        QVERIFY(linked);
        // The name comes from the link and the contents from its target.
        QCOMPARE(linked->filename(), QStringLiteral("link-to-b.txt"));
        QVERIFY(!QFileInfo(linked->path()).isSymLink());
        QCOMPARE(readFile(linked->path()), QByteArray("bravo\n"));
        // Written to the copy so that the final snapshot of the sources can show that b.txt did
        // not change.
        QVERIFY(writeFile(linked->path(), "changed\n"));
        // Removes the link and not the file it points to.
        QFile::remove(link);

        const Result<ResourceRef> missing
            = Resource::resourceWithSourcePath(m_temp.filePath(QStringLiteral("missing")));
        QVERIFY(!missing);
        QVERIFY(!missing.error().localizedRecoverySuggestion().isEmpty());
        // The root has no name that a copy could be given, so it has to be refused and not copied.
        QVERIFY(!Resource::resourceWithSourcePath(QStringLiteral("/")));
        // Three resources are alive: the file, the folder and the one made from the link.
        QCOMPARE(workingEntries().size(), 3); // no folder left by the failures
    }
    // Destroyed resources take their working copies and folders with them.
    QVERIFY(!QFileInfo::exists(folderPath));
    QVERIFY(workingEntries().isEmpty());
    QCOMPARE(snapshot(sourceDir()), sourcesBefore);
}

void TestPopModel::editsMarkEdited()
{
    PopDocument document;
    fill(document);
    QSignalSpy properties(&document, &PopDocument::propertiesChanged);
    // Reads the edited state and then clears it, so each call judges just the change made since
    // the previous one.
    auto expectEdited = [&document](bool edited) {
        const bool was = document.isDocumentEdited();
        document.updateChangeCount(Document::ChangeCleared);
        return was == edited;
    };
    document.setWidth(5);
    QVERIFY(expectEdited(true));
    // Storing the value already held is no change and must not mark the document.
    document.setWidth(5);
    QVERIFY(expectEdited(false));
    document.setHeight(-5);
    QVERIFY(expectEdited(true));
    document.setModeIdentifier(QStringLiteral("mode"));
    QVERIFY(expectEdited(true));
    document.setModeIdentifier(QStringLiteral("mode"));
    QVERIFY(expectEdited(false));
    // One signal each for the width, the height and the mode. The two repeated values sent none.
    QCOMPARE(properties.count(), 3);
    document.setIdentifierStackString(0, QStringLiteral("one more"));
    QVERIFY(expectEdited(true));
    QCOMPARE(
        document.objectInIdentifierStacksAtIndex(0)->components(), QStringList({ "one", "more" }));
    document.setIdentifierStackString(0, QStringLiteral("one more"));
    QVERIFY(expectEdited(false));
    QCOMPARE(document.undoStack()->count(), 0); // plain stores, no steps
}

void TestPopModel::openedResourceIsWatched()
{
    PopDocument document;
    fill(document);
    QStringList opened;
    // Stands in for launching an application: it records the path and reports success.
    document.setFileOpener([&opened](const QString &path) {
        opened.append(path);
        return Result<void>();
    });
    const ResourceRef resource = document.objectInResourcesAtIndex(0);
    const ResourceRef never = document.objectInResourcesAtIndex(1);
    // Reports of one change may come in several batches: let them all arrive, then start
    // from unedited.
    auto settle = [&document] {
        // qWait keeps the event loop running, so pending file reports are delivered during the
        // wait. A plain sleep would leave them queued to arrive after the clearing.
        QTest::qWait(WorkingCopyWatch::kRecreateCheckMilliseconds);
        document.updateChangeCount(Document::ChangeCleared);
    };

    QVERIFY(document.openResourceAtIndex(0));
    QCOMPARE(opened, QStringList { resource->path() });
    QVERIFY(document.isDocumentEdited()); // opened is taken as edited
    QVERIFY(document.workingCopyWatch().isWatching(resource->path()));
    // A second launch is wanted, for instance after the user closed the application, but a second
    // watch on the same path would serve no purpose.
    QVERIFY(document.openResourceAtIndex(0)); // twice: launched twice, watched once
    QCOMPARE(opened.size(), 2);
    QCOMPARE(document.workingCopyWatch().paths().size(), 1);

    // A save in place.
    settle();
    QVERIFY(writeFile(resource->path(), "edited elsewhere\n"));
    // The report arrives through the event loop at some later time, so the check is repeated until
    // it holds or Qt Test's time limit ends.
    QTRY_VERIFY(document.isDocumentEdited());

    // A change of attributes alone.
    settle();
    QVERIFY(QFile::setPermissions(
        resource->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QTRY_VERIFY(document.isDocumentEdited());

    // A save that replaces the file: seen after the re-check, and watched again.
    settle();
    // Lies beside the original, so that moving it into place is a plain rename within one folder,
    // the way many editors save.
    const QString replacement = resource->path() + QStringLiteral(".new");
    QVERIFY(writeFile(replacement, "replaced\n"));
    // From here until the rename the watched path does not exist. The watch has to wait for its
    // return and not give the file up as deleted.
    QVERIFY(QFile::remove(resource->path()));
    QVERIFY(QFile::rename(replacement, resource->path()));
    QTRY_VERIFY(document.isDocumentEdited());
    QTRY_VERIFY(document.workingCopyWatch().isWatching(resource->path()));
    settle();
    // A watch that stayed on the removed file would miss this write, although the path is the
    // same.
    QVERIFY(writeFile(resource->path(), "again\n"));
    QTRY_VERIFY(document.isDocumentEdited());

    // The watch follows a rename.
    QVERIFY(document.renameResource(0, QStringLiteral("renamed.txt")));
    QVERIFY(document.workingCopyWatch().isWatching(resource->path()));
    // The rename itself marks the document edited, so that has to be cleared before a write can
    // prove anything.
    settle();
    QVERIFY(writeFile(resource->path(), "after rename\n"));
    QTRY_VERIFY(document.isDocumentEdited());

    // A resource that was never opened is not watched.
    settle();
    QVERIFY(writeFile(never->path(), "unwatched\n"));
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives an
    // unwanted report time to arrive.
    QTest::qWait(WorkingCopyWatch::kRecreateCheckMilliseconds);
    QVERIFY(!document.isDocumentEdited());
}

void TestPopModel::failedOpenIsReported()
{
    PopDocument document;
    fill(document);
    document.setFileOpener([](const QString &) {
        // An error of a foreign domain, so the checks below can tell whether the document wrapped
        // it in its own.
        return Result<void>(
            Error(QStringLiteral("Test"), 1, QStringLiteral("No application is set up.")));
    });
    Error error;
    QVERIFY(!succeeded(document.openResourceAtIndex(1), error));
    QCOMPARE(error.domain(), TWBErrorDomain);
    QVERIFY(error.localizedRecoverySuggestion().contains(QStringLiteral("b.txt")));
    // The opener's reason stays in the text, next to the name of the resource that could not be
    // opened.
    QVERIFY(error.localizedRecoverySuggestion().contains(QStringLiteral("No application")));
    // An open that failed leads to no outside edits, so the document is neither marked nor set to
    // watch the file.
    QVERIFY(!document.isDocumentEdited());
    QVERIFY(document.workingCopyWatch().paths().isEmpty());
    // fill() makes three resources, so index 7 is out of range. It has to give an error and not
    // reach into the list.
    QVERIFY(!succeeded(document.openResourceAtIndex(7), error)); // no such row
}

// Lets main.cpp run the class without seeing its declaration. The caller owns the returned object.
QObject *makePopModelTests()
{
    return new TestPopModel;
}

#include "tst_popmodel.moc"
