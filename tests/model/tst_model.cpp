/*
 * Drives PlugInDocumentModel, and through it the bundle reader, the writer and the command
 * helpers, against real folders on disk. A typical test copies or makes a bundle, reads it into a
 * document or saves a document over it, then compares Info.plist, the working copies and snapshots
 * taken before and after. Documents share one working folder, where a command's files lie under
 * its uuid, and one list of open documents; cleanup expects both to be empty after a test. Fault
 * hooks are process-wide and cleared by cleanup, while the template path, settle time and
 * environment are put back by the test that changes them.
 */
#include "BinaryPlist.h"
#include "BundleFixtures.h"
#include "ResultCheck.h"

#include "FileCopy.h"
#include "FileSystem.h"
#include "LocalizedStrings.h"
#include "Plist.h"
#include "PlugInBundleReader.h"
#include "PlugInBundleWriter.h"
#include "PlugInDocumentModel.h"
#include "Resources.h"
#include "SafeSave.h"
#include "ShortcutChecker.h"
#include "TWBColorAdditions.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TWBError.h"
#include "TWBTemplateBundle.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace BundleFixtures;

// QTest keeps column values in QVariant, so a PlistValue column such as "record" in
// hostileRecordsAreRefused_data needs the type declared here.
Q_DECLARE_METATYPE(PlistValue)

namespace {

// The uuids of the commands in Sample.taviplugin. kUUID1 is the first top-level command, kUUID2
// and kUUID3 sit inside the submenu at index 1, the latter one submenu deeper, and kUUID4 is the
// top-level command at index 2, which has no folder in the bundle.
const QString kUUID1 = QStringLiteral("6F1C2A8E-0B3D-4C59-9E21-1A2B3C4D5E01");
const QString kUUID2 = QStringLiteral("6F1C2A8E-0B3D-4C59-9E21-1A2B3C4D5E02");
const QString kUUID3 = QStringLiteral("6F1C2A8E-0B3D-4C59-9E21-1A2B3C4D5E03");
const QString kUUID4 = QStringLiteral("6F1C2A8E-0B3D-4C59-9E21-1A2B3C4D5E04");

QString workingFolder()
{
    // Asked for again at each use instead of being stored, because noPrivateWorkingFolderSaysSo
    // makes the core forget the folder and look for it anew.
    return vl_chewableItemsFolderCreate(true);
}

QString working(const QString &name)
{
    return workingFolder() + QLatin1Char('/') + name;
}

QString loadMessage(const QString &name)
{
    return TWBLocalizedFormat(QStringLiteral("BundleLoadErrorMsg"), name);
}

// What a refused read tells the user: what could not be read, then the real cause, which
// the error also carries as its detail.
QString withCause(const QString &message, const Error &error)
{
    // An error without a detail yields a text that no real message equals, so the comparison fails
    // instead of passing on the bare message.
    return error.detail().isEmpty() ? QStringLiteral("<no cause>")
                                    : message + QLatin1Char(' ') + error.detail();
}

// The working folder's entries other than its lock: what the documents hold.
QStringList workingEntries()
{
    QStringList entries = BundleFixtures::workingFolderEntries();
    // Sorted so that a comparison with a literal list, written in ascending order, does not depend
    // on the order the folder is listed in.
    entries.sort();
    return entries;
}

PlistDictionaryRef infoOf(const QString &bundle)
{
    // Gives null when the file is missing or cannot be parsed. Most callers dereference the result
    // at once, so they first make sure that the bundle was written.
    return Plist::readDictionaryFile(bundle + QStringLiteral("/Contents/Info.plist"))
        .valueOr(nullptr);
}

// A command made as the editor makes one: a record and its folder in the working folder.
PlistDictionaryRef addCommand(PlugInDocumentModel &document, const QString &name,
    const QByteArray &script = "#!/bin/sh\necho hi\n")
{
    // A new uuid per call keeps the folders of two documents, or of two commands in one test, from
    // meeting in the shared working folder.
    const QString uuid = VLUUID::UUID().stringValue();
    QDir().mkpath(working(uuid) + QStringLiteral("/Support Files"));
    writeFile(working(uuid) + QStringLiteral("/run.sh"), script);
    auto record = command(name, uuid, QStringLiteral("run.sh"));
    // The document's list gets the same record object that is returned, so a key set on the result
    // afterwards, such as keyEquivalent in saveRechecksOtherDocuments, is set in the document's
    // tree.
    document.commands()->append(record);
    return record;
}

QStringList entriesBeside(const QString &path)
{
    // Lists the folder that holds `path`, hidden entries included and sorted by name, so a staging
    // folder or partial bundle left next to a saved one would show up. The bundle itself is part
    // of the list.
    return QDir(QFileInfo(path).absolutePath())
        .entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// QTest runs the private slots in the order they are declared, with initTestCase once at the start
// and cleanup after each test function, or after each row where a function has a _data partner. A
// new test must let its documents go out of scope by its end, or cleanup fails it.
class TestPlugInModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void readsSampleBundle();
    void readAheadIsTakenOnlyForTheFileItRead_data();
    void readAheadIsTakenOnlyForTheFileItRead();
    void readerReportsTheFirstFolderProblem_data();
    void readerReportsTheFirstFolderProblem();
    void roundTripKeepsTreeAndFiles();
    void unknownKeysKeepEdgeValuesThroughASave();
    void valueThatCannotBeKeptRefusesTheBundle();
    void savingTwiceGivesIdenticalInfoPlist();
    void hostileRecordsAreRefused_data();
    void hostileRecordsAreRefused();
    void hostileIconMaskNameIsRefused();
    void wrongPrincipalClass();
    void refusalMessageNamesFileAndCause_data();
    void refusalMessageNamesFileAndCause();
    void unreadableBundles_data();
    void unreadableBundles();
    void noCommandsKeyReadsEmpty();
    void missingCommandFolderReadsEmpty();
    void uuidOpenInAnotherDocument();
    void duplicateUUIDsInOneBundle();
    void failedRevertLeavesDocumentAsItWas_data();
    void failedRevertLeavesDocumentAsItWas();
    void successfulRevertReplacesTreeAndFolders_data();
    void successfulRevertReplacesTreeAndFolders();
    void revertKeepsWorkingCopiesThatDidNotChange();
    void linksAreCopiedAsLinks();
    void linksOutOfTheCommandFolderAreRefused_data();
    void linksOutOfTheCommandFolderAreRefused();
    void linkedCommandFolderIsRefused();
    void pipeAmongCommandFilesIsRefusedByName();
    void modesAndTimesAreKept();
    void workingFolderTroubleIsNamedNotTheBundle();
    void noPrivateWorkingFolderSaysSo();

    void duplicateKeepsFilesApart();
    void duplicateSubmenuIsDeep();
    void deleteCommandFiles();
    void writeCommandItems();
    void writeManyCommandItems();
    void copyCommandsReducesSubmenus();

    void requiredIdentity_data();
    void requiredIdentity();
    void identitySourceIsWritten();
    void templateKeysAndIdentityKeys();
    void iconMaskWithoutDataWritesNameOnly();
    void emptyTreeWritesEmptyList();
    void saveRefusesWhatItCannotCarry_data();
    void saveRefusesWhatItCannotCarry();
    void missingTemplateFailsWithWriteError();
    void applicationTemplateIsUsed();
    void readOnlyMaterialIsCopiedWritable_data();
    void readOnlyMaterialIsCopiedWritable();
    void saveFailureLeavesOldBundle_data();
    void saveFailureLeavesOldBundle();
    void saveAfterAnEditWritesTheEdit();
    void saveCarriesEachChangeInsideAFolder_data();
    void saveCarriesEachChangeInsideAFolder();
    void keptVersionIsTrustedOnlyWhereItIsOurs_data();
    void keptVersionIsTrustedOnlyWhereItIsOurs();
    void savedFilesShareNothingThatStays_data();
    void savedFilesShareNothingThatStays();
    void failedSaveTakingFoldersOverLeavesOldBundle_data();
    void failedSaveTakingFoldersOverLeavesOldBundle();
    void interruptedSaveIsRecoveredOnOpen();
    void fileInTheWayFailsSave();
    void saveRechecksOtherDocuments();
    void readChecksShortcuts();

    void textMateTypesAreNotReadByTheModel();
    void textMateReadTakesOverOnlyOnSuccess();
    void destroyingRemovesFolders();

private:
    // One folder for the whole run, removed with the test object. Tests share it, so they use a
    // file name of their own or make a subfolder with a random XXXXXX suffix where the listing
    // around a bundle matters.
    QTemporaryDir m_temp;
};

void TestPlugInModel::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Saves start from a template bundle. The test template has contents known to these tests,
    // such as TemplateOnlyKey and the Extras folder, and stays set unless a test swaps it and puts
    // it back.
    TWBSetTemplateBundlePath(templatePath());
    QVERIFY(QFileInfo(TaviScriptPlugInBaseBundle()).isDir());
    // The string table must be there, or every message test would pass on bare keys.
    QVERIFY(TWBLocalizedString(QStringLiteral("BundleLoadErrorMsg"))
        != QLatin1String("BundleLoadErrorMsg"));
}

void TestPlugInModel::cleanup()
{
    // The hooks go first, before the checks below can return early, so a test that failed halfway
    // does not hand its simulated faults to the next one.
    PlugInBundleWriter::setFaultHook({});
    SafeSave::setFaultHook({});
    // The test's local documents are destroyed by the time this runs, so a document still listed
    // here was leaked.
    QVERIFY2(PlugInDocumentModel::openDocuments().isEmpty(), "a test left a document open");
    // A document removes its commands' folders when it goes. A folder found here means that a
    // read, a duplicate or a refusal left files behind, or that a test made some by hand and did
    // not remove them.
    QCOMPARE(workingEntries(), QStringList());
}

void TestPlugInModel::readsSampleBundle()
{
    PlugInDocumentModel document;
    // Connected before the read, so the count covers the whole read: the tree is announced once,
    // not per command.
    QSignalSpy redraws(&document, &PlugInDocumentModel::commandTreeChanged);
    Error error;
    QVERIFY(succeeded(
        document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType), error));
    QVERIFY(error.isNull());
    QCOMPARE(redraws.count(), 1);

    QCOMPARE(document.author(), QStringLiteral("Ada Example"));
    QCOMPARE(document.description(), QStringLiteral("Sample commands"));
    QCOMPARE(document.bundleIdentifier(), QStringLiteral("com.example.sample"));
    QCOMPARE(document.version(), QStringLiteral("1.2"));
    QCOMPARE(document.iconMaskFileName(), QStringLiteral("mask.pdf"));
    QVERIFY(document.iconMaskPDFData().has_value());
    QVERIFY(document.iconMaskPDFData()->startsWith("%PDF"));
    QVERIFY(!document.iconMaskImage().isNull());
    // Two hex digits per channel, red first: ff is 255, 7f is 127 and 00 is 0.
    QCOMPARE(hexadecimalValue(document.iconMaskTint()), QStringLiteral("#ff7f00"));
    QVERIFY(!document.identityHasBeenEdited());

    // The tree expected here has three top-level entries: a command, a submenu and a command. The
    // submenu's own entry at index 1 is again a submenu, whose first child is kUUID3, so the
    // checks below walk two levels down.
    const PlistArrayRef commands = document.commands();
    QCOMPARE(commands->size(), 3);
    const PlistDictionaryRef upper = commands->at(0).toDictionary();
    QCOMPARE(upper->string("name"), QStringLiteral("Upper Case"));
    QCOMPARE(upper->value("setInsertionPoint"), PlistValue(true));
    // Keys the workbench does not know are carried along.
    QVERIFY(upper->value("customKey").isDictionary());

    const PlistDictionaryRef tools = commands->at(1).toDictionary();
    // A submenu record carries its name and children and no uuid, so no working folder belongs to
    // it.
    QCOMPARE(tools->keys(), (QStringList { "children", "name" }));
    const PlistDictionaryRef deeper = tools->value("children").toArray()->at(1).toDictionary();
    QCOMPARE(deeper->keys(), (QStringList { "children", "name" }));
    QCOMPARE(deeper->value("children").toArray()->at(0).toDictionary()->string("uuid"), kUUID3);

    QCOMPARE(readFile(working(kUUID1) + "/upper.sh"),
        readFile(fixturePath("Sample.taviplugin/Contents/Resources/" + kUUID1 + "/upper.sh")));
    QVERIFY(QFileInfo::exists(working(kUUID1) + "/Support Files/helper.txt"));
    QVERIFY(QFileInfo::exists(working(kUUID2) + "/Support Files/data/words.txt"));
    QVERIFY(QFileInfo::exists(working(kUUID3) + "/deep.sh"));
    // Four folders for four commands, wherever they sit in the tree: the working folder is flat,
    // and nesting in submenus leaves no trace in it.
    QCOMPARE(workingEntries(), (QStringList { kUUID1, kUUID2, kUUID3, kUUID4 }));
}

void TestPlugInModel::readAheadIsTakenOnlyForTheFileItRead_data()
{
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("author");
    QTest::newRow("unchanged") << 0 << ""
                               << "Ada Example";
    // "Ada Lovelace Example" has 20 characters against 11 in "Ada Example", so Info.plist grows by
    // 9 bytes and its size alone gives the change away.
    QTest::newRow("rewritten, another size") << 0 << "rewrite"
                                             << "Ada Lovelace Example";
    // "Bob Example" has 11 characters like "Ada Example", so the size stays the same. The file is
    // swapped by a rename, which leaves a different inode under the old name.
    QTest::newRow("replaced, the same size") << 0 << "replace"
                                             << "Bob Example";
    // Changed within the same clock tick, its times may not show it: only its age does.
    QTest::newRow("rewritten, the same size") << 2000 << "rewrite"
                                              << "Bob Example";
    // An empty author marks the row in which the read has to fail.
    QTest::newRow("removed") << 0 << "remove"
                             << "";
}

void TestPlugInModel::readAheadIsTakenOnlyForTheFileItRead()
{
    QFETCH(int, settleMs);
    QFETCH(QString, change);
    QFETCH(QString, author);
    // With 0 the freshly copied Info.plist is not held back for its youth, so those rows rest on
    // size, identity or presence. With 2000 the file is younger than the settle time when it is
    // read ahead.
    FileSystem::setSettleTime(std::chrono::milliseconds(settleMs));
    // The settle time is process-wide. The guard puts back two seconds even when a check below
    // returns early.
    const auto restore = qScopeGuard([] { FileSystem::setSettleTime(std::chrono::seconds(2)); });
    static int bundles = 0;
    // The counter gives each row a path of its own, so something read ahead for an earlier row
    // cannot answer for this one.
    const QString bundle = m_temp.filePath(QStringLiteral("ahead-%1.taviplugin").arg(++bundles));
    QVERIFY(FileCopy::copyTree(fixturePath("Sample.taviplugin"), bundle));
    const QString info = bundle + "/Contents/Info.plist";

    PlugInBundleReader::readAhead(bundle);
    // The read-ahead must have finished with the old file before the change below. Without the
    // wait it might read the new contents, and the rows would prove nothing.
    QThreadPool::globalInstance()->waitForDone();
    QByteArray xml = readFile(info);
    xml.replace("<string>Ada Example</string>", "<string>" + author.toUtf8() + "</string>");
    if (change == "rewrite") {
        // ReadWrite opens the file without truncating it, so the same inode gets the new bytes in
        // place. The resize would cut off an old tail if the new text were shorter.
        QFile file(info);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(xml), xml.size());
        QVERIFY(file.resize(xml.size()));
    } else if (change == "replace") {
        // The new file is written beside the old one and renamed over it, so the name leads to
        // another inode and the old file is not written to.
        QVERIFY(writeFile(info + ".new", xml));
        QVERIFY(::rename(QFile::encodeName(info + ".new").constData(),
                    QFile::encodeName(info).constData())
            == 0);
    } else if (change == "remove") {
        QVERIFY(QDir(bundle).removeRecursively());
    }

    const Result<PlugInBundleData> read = PlugInBundleReader::read(bundle);
    if (author.isEmpty()) {
        QVERIFY(!read);
        // With the bundle gone, what was read ahead must not stand in for it: the reader has to
        // report that there is no bundle.
        QCOMPARE(
            PlugInBundleReader::failureOf(read.error()), PlugInBundleReader::Failure::NotABundle);
        return;
    }
    QVERIFY2(read, qPrintable(read.error().localizedDescription()));
    // The author tells which version was used: one that comes from the file as it was before the
    // change fails here.
    QCOMPARE(read->author, std::optional<QString>(author));
    QCOMPARE(read->commands->size(), PlugInBundleReader::read(bundle)->commands->size());
}

void TestPlugInModel::unknownKeysKeepEdgeValuesThroughASave()
{
    // Values libplist's getters narrow: dates outside 1933-2069, integers of 2^63 and above,
    // -0.0, a UID (held as XML holds it).
    QTemporaryDir folder(m_temp.filePath("edge-XXXXXX"));
    const QString bundle = folder.filePath("Edge.taviplugin");
    QVERIFY(makeBundle(
        bundle, plugInInfo({ PlistValue(command("Edge", "EDGE", "run.sh")) }), { "EDGE" }));
    const QString infoPath = bundle + "/Contents/Info.plist";
    // Laid out tab for tab as the writer indents these values inside a command record, because the
    // final check looks for this very run of bytes in the saved file. 18446744073709551615 is
    // 2^64-1, which has the same 64 bits as -1, so having both in the list shows that the sign is
    // not lost.
    const QByteArray extra = "<key>extra</key>\n\t\t\t<array>\n"
                             "\t\t\t\t<date>1900-01-01T00:00:00Z</date>\n"
                             "\t\t\t\t<date>2100-06-30T12:34:56Z</date>\n"
                             "\t\t\t\t<integer>18446744073709551615</integer>\n"
                             "\t\t\t\t<integer>-1</integer>\n"
                             "\t\t\t\t<real>-0.0</real>\n"
                             "\t\t\t\t<dict>\n\t\t\t\t\t<key>CF$UID</key>\n"
                             "\t\t\t\t\t<integer>7</integer>\n\t\t\t\t</dict>\n"
                             "\t\t\t</array>\n";
    QByteArray info = readFile(infoPath);
    // indexOf gives -1 when the key is absent. The first match is the command's own name key, so
    // the new entry lands inside the command record and not at the top level.
    const qsizetype at = info.indexOf("<key>name</key>");
    QVERIFY(at > 0);
    // The inserted text takes over the indentation that stood before the name key; the three extra
    // tabs indent the name key again.
    QVERIFY(writeFile(infoPath, info.insert(at, extra + "\t\t\t")));

    const QString saved = folder.filePath("Saved.taviplugin");
    {
        PlugInDocumentModel document;
        Error error;
        QString detail;
        QVERIFY2(succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error, detail),
            qPrintable(detail));
        QVERIFY(document.saveToPath(saved));
    }
    QVERIFY2(readFile(saved + "/Contents/Info.plist").contains(extra),
        readFile(saved + "/Contents/Info.plist").constData());
}

void TestPlugInModel::valueThatCannotBeKeptRefusesTheBundle()
{
    // A binary Info.plist whose command holds a string with a NUL in an unknown key: XML
    // cannot hold it, so the bundle is refused naming the key, and left as it is.
    QTemporaryDir folder(m_temp.filePath("nul-XXXXXX"));
    const QString bundle = folder.filePath("Nul.taviplugin");
    QVERIFY(
        makeBundle(bundle, plugInInfo({ PlistValue(command("Nul", "NUL", "run.sh")) }), { "NUL" }));
    // The same Info.plist in binary, the command with one more key.
    const QString infoPath = bundle + "/Contents/Info.plist";
    // The file is put together object by object: each add call gives a number, and dictionaries
    // and arrays are made from these numbers. Children therefore have to be added before the
    // container that holds them.
    BinaryPlist plist;
    QList<int> keys, values;
    // Keys and values go into two parallel lists, so each key added needs a value added at the
    // same position.
    const auto add = [&plist](QList<int> &into, const QString &text) {
        into.append(plist.addString(text.toUtf8()));
    };
    const PlistDictionaryRef info = Plist::readDictionaryFile(infoPath).valueOr(nullptr);
    QVERIFY(info);
    for (const QString &key : info->keys()) {
        // Copies the top-level strings, the principal class among them, so that the bundle is not
        // refused for another reason. The commands list is no string; it is skipped here and
        // rebuilt below with the extra key.
        if (info->value(key).isString()) {
            add(keys, key);
            add(values, info->string(key));
        }
    }
    QList<int> recordKeys, recordValues;
    for (const auto &[key, value] :
        { std::pair { "name", "Nul" }, { "uuid", "NUL" }, { "script", "run.sh" } }) {
        add(recordKeys, key);
        add(recordValues, value);
    }
    add(recordKeys, "extra");
    // The length is given because the constructor would otherwise stop at the NUL and store "be".
    // With 6 the bytes b, e, NUL, o, r, e are all kept.
    recordValues.append(plist.addString(QByteArray("be\0ore", 6)));
    add(keys, "commands");
    values.append(plist.addArray({ plist.addDictionary(recordKeys, recordValues) }));
    QVERIFY(writeFile(infoPath, plist.data(plist.addDictionary(keys, values))));
    // Taken after the binary file is written, so it describes the bundle exactly as the refused
    // read finds it.
    const auto before = snapshot(folder.path());

    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error, detail));
    // The cause has to lead to the spot: the file, the path of the key within it, counting
    // commands from 0, and the character that is at fault.
    QVERIFY2(detail.contains(infoPath) && detail.contains("\"commands[0].extra\"")
            && detail.contains("NUL"),
        qPrintable(detail));
    QCOMPARE(snapshot(folder.path()), before);
}

void TestPlugInModel::roundTripKeepsTreeAndFiles()
{
    const QString saved = m_temp.filePath("RoundTrip.taviplugin");
    PlistValue readTree;
    {
        // This document closes before the bundle is opened again below. Two open documents may not
        // hold the same uuids, so the second read would be refused while the first lived.
        PlugInDocumentModel document;
        QVERIFY(document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
        // A deep copy, since the document goes on using its own records and is gone by the time
        // the trees are compared.
        readTree = PlistValue(document.commands()).deepCopy();
        QVERIFY(document.saveToPath(saved));
        QCOMPARE(document.filePath(), saved);
    }
    // The saved bundle carries the tree as read, unknown keys included.
    QCOMPARE(infoOf(saved)->value("commands"), readTree);

    PlugInDocumentModel reopened;
    QVERIFY(reopened.readFromPath(saved, TWBTaviPlugInType));
    QCOMPARE(PlistValue(reopened.commands()), readTree);
    QCOMPARE(reopened.iconMaskPDFData(),
        readFile(fixturePath("Sample.taviplugin/Contents/Resources/mask.pdf")));
    QCOMPARE(hexadecimalValue(reopened.iconMaskTint()), QStringLiteral("#ff7f00"));
    // A tint set as red 1.0, green 0.5 and blue 0.0 is saved as the format truncates it.
    reopened.setIconMaskTint(TWBTint(1.0, 0.5, 0.0));
    QVERIFY(reopened.saveToPath(saved));
    QCOMPARE(infoOf(saved)->string(TaviPlugInIconHighlightHexColor), QStringLiteral("#ff7f00"));
    for (const QString &uuid : { kUUID1, kUUID2, kUUID3 }) {
        // The snapshots cover modes and whole-second times as well as contents, so the files must
        // come through read and save with their attributes, not just their bytes.
        QCOMPARE(snapshot(saved + "/Contents/Resources/" + uuid),
            snapshot(fixturePath("Sample.taviplugin/Contents/Resources/" + uuid)));
    }
    // The command whose folder was missing now has an empty one.
    QCOMPARE(QDir(saved + "/Contents/Resources/" + kUUID4)
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    // The template came along.
    QVERIFY(QFileInfo::exists(saved + "/Contents/MacOS/TaviScriptPlugIn"));
}

void TestPlugInModel::savingTwiceGivesIdenticalInfoPlist()
{
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    QTemporaryDir folder(m_temp.filePath("twice-XXXXXX"));
    const QString first = folder.filePath("Twice.taviplugin");
    const QString other = folder.filePath("TwiceElsewhere.taviplugin");
    // Saves three times: to a new place, over itself and to a second place. Equal bytes show that
    // Info.plist depends neither on the clock, nor on an older bundle being there, nor on the
    // destination's name.
    QVERIFY(document.saveToPath(first));
    const QByteArray bytes = readFile(first + "/Contents/Info.plist");
    QVERIFY(!bytes.isEmpty());
    QTest::qSleep(1100); // a timestamp in the file would now differ
    QVERIFY(document.saveToPath(first));
    QCOMPARE(readFile(first + "/Contents/Info.plist"), bytes);
    QVERIFY(document.saveToPath(other));
    QCOMPARE(readFile(other + "/Contents/Info.plist"), bytes);
    // Just the two bundles may be there: saving over an existing bundle leaves no staging folder
    // next to it.
    QCOMPARE(
        entriesBeside(first), (QStringList { "Twice.taviplugin", "TwiceElsewhere.taviplugin" }));
}

void TestPlugInModel::hostileRecordsAreRefused_data()
{
    QTest::addColumn<PlistValue>("record");
    const auto bad = [](const char *uuid, const char *script) {
        return PlistValue(command("Bad", QString::fromUtf8(uuid), QString::fromUtf8(script)));
    };
    // Joined to Contents/Resources, "../../escaped" ends up at the bundle's top folder, where the
    // test puts a file of that name for it to hit.
    QTest::newRow("uuid ../") << bad("../../escaped", "run.sh");
    QTest::newRow("uuid with slash") << bad("sub/dir", "run.sh");
    QTest::newRow("uuid .") << bad(".", "run.sh");
    QTest::newRow("uuid ..") << bad("..", "run.sh");
    // Joined to the folder path, an empty uuid would name the Resources folder or the working
    // folder itself, not a folder inside it.
    QTest::newRow("uuid empty") << bad("", "run.sh");
    QTest::newRow("script ../") << bad("AAAA", "../../evil.sh");
    QTest::newRow("script with slash") << bad("AAAA", "sub/evil.sh");
    QTest::newRow("script .") << bad("AAAA", ".");
    QTest::newRow("script ..") << bad("AAAA", "..");
    auto noUUID = PlistDictionary::create();
    noUUID->set("name", "No uuid");
    QTest::newRow("uuid missing") << PlistValue(noUUID);
    // Starts as a valid command whose uuid is then replaced by a number, so the type of the value
    // is the one thing wrong with it.
    auto numberUUID = command("Number", "x");
    numberUUID->set("uuid", 42);
    QTest::newRow("uuid not a string") << PlistValue(numberUUID);
    // The bad record is two submenus down, so checking the top-level records alone would miss it.
    QTest::newRow("deep in a submenu")
        << PlistValue(submenu("Outer", { submenu("Inner", { bad("../deep", "run.sh") }) }));
    auto badChildren = PlistDictionary::create();
    badChildren->set("name", "Children");
    badChildren->set("children", "not a list");
    QTest::newRow("children not a list") << PlistValue(badChildren);
    QTest::newRow("entry not a record") << PlistValue(QStringLiteral("just text"));
}

void TestPlugInModel::hostileRecordsAreRefused()
{
    QFETCH(PlistValue, record);
    QTemporaryDir folder(m_temp.filePath("hostile-XXXXXX"));
    const QString bundle = folder.filePath("Hostile.taviplugin");
    // The good command comes first. A reader that copied folders while still checking records
    // would have left GOOD-UUID behind before reaching the bad one.
    auto info = PlistDictionary::create();
    info->set("commands",
        PlistArray::create({ PlistValue(command("Good", "GOOD-UUID", "run.sh")), record }));
    // The AAAA folder is really there, so the rows with a bad script name fail over the name and
    // not for want of a folder.
    QVERIFY(makeBundle(bundle, info, { "GOOD-UUID", "AAAA" }));
    // Something for an escaping uuid to reach, two levels up from the bundle's resources.
    writeFile(folder.filePath("Hostile.taviplugin/escaped"), "x");

    // A second document with a command of its own shows that the refusal leaves the folders of
    // other open documents alone.
    PlugInDocumentModel holder;
    const PlistDictionaryRef held = addCommand(holder, "Held");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Covers the whole runtime folder, beyond the working folder, so something made beside it
    // would be noticed as well.
    const auto runtimeBefore = snapshot(runtime);
    const auto folderBefore = snapshot(folder.path());

    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error, detail));
    QCOMPARE(error.domain(), TWBErrorDomain);
    QCOMPARE(error.code(), 1);
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Hostile"), error));
    QVERIFY2(detail.contains("Info.plist"), qPrintable(detail));
    QCOMPARE(document.commands()->size(), 0);
    // Nothing copied, nothing created anywhere: not even the good command's folder.
    QCOMPARE(snapshot(runtime), runtimeBefore);
    QCOMPARE(snapshot(folder.path()), folderBefore);
    // The working folder holds the other document's command and nothing else.
    QCOMPARE(workingEntries(), QStringList { held->string("uuid") });
}

void TestPlugInModel::workingFolderTroubleIsNamedNotTheBundle()
{
    // The bundle is fine; the working folder is not usable (a file where it should be).
    const QString working = vl_chewableItemsFolderCreate();
    QVERIFY(QDir(working).removeRecursively());
    QVERIFY(writeFile(working, "in the way"));
    // Runs on an early return too. The folder has to be back before cleanup lists it. The document
    // is declared after the guard, so it is destroyed first, while the file is still in the way.
    const auto restore = qScopeGuard([&] {
        QFile::remove(working);
        vl_chewableItemsFolderCreate();
    });
    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY(!succeeded(
        document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType), error, detail));
    const QString message = error.localizedRecoverySuggestion();
    // The message names the path and the system's reason, so the user is sent to the working
    // folder rather than to a bundle that has nothing wrong with it.
    QVERIFY2(message.contains(working) && message.contains("working folder")
            && message.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))),
        qPrintable(message));
    QVERIFY2(!message.contains("damaged"), qPrintable(message));
    QVERIFY(message != loadMessage("Sample"));
    QCOMPARE(document.commands()->size(), 0);
}

void TestPlugInModel::noPrivateWorkingFolderSaysSo()
{
    // No runtime dir, a temp dir open to all and a cache dir that is a link.
    QTemporaryDir place;
    const QString tmp = place.filePath("tmp");
    const QString cache = place.filePath("cache");
    // mkpath applies the umask, so the mode is set separately. 0777 lacks the sticky bit, which
    // would keep users from removing one another's entries.
    QVERIFY(QDir().mkpath(tmp) && ::chmod(QFile::encodeName(tmp).constData(), 0777) == 0);
    QVERIFY(QFile::link(place.path(), cache));
    const QByteArray saved[]
        = { qgetenv("XDG_RUNTIME_DIR"), qgetenv("TMPDIR"), qgetenv("XDG_CACHE_HOME") };
    // Restores the variables first and then makes the core forget what it found, so that the next
    // lookup goes by the real environment.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", saved[0]);
        qputenv("TMPDIR", saved[1]);
        qputenv("XDG_CACHE_HOME", saved[2]);
        VLTesting::forgetChewableItemsFolder();
    });
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // The folder found earlier is remembered, so it has to be forgotten after the variables are
    // changed; otherwise the read would go on using it.
    VLTesting::forgetChewableItemsFolder();

    PlugInDocumentModel document;
    Error error;
    QVERIFY(!succeeded(
        document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType), error));
    const QString message = error.localizedRecoverySuggestion();
    // Both candidates must be named with the reason each was turned down: the temp folder for its
    // missing sticky bit, the cache folder for being a link.
    QVERIFY2(message.contains("no private folder") && message.contains(tmp)
            && message.contains("not sticky") && message.contains(cache)
            && message.contains("symbolic link"),
        qPrintable(message));
    // Turning a place down must not leave a folder behind in it.
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(document.commands()->size(), 0);
}

void TestPlugInModel::hostileIconMaskNameIsRefused()
{
    const QString bundle = m_temp.filePath("HostileIcon.taviplugin");
    auto info = PlistDictionary::create();
    // The name is joined to a path inside the bundle, so one with ".." parts would lead out of the
    // folder meant for it. The read refuses the whole bundle instead of dropping the mask.
    info->set("TaviIconMaskFile", "../../outside.pdf");
    QVERIFY(makeBundle(bundle, info));
    PlugInDocumentModel document;
    Error error;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error));
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("HostileIcon"), error));

    // A document given such a name by other means does not write outside its bundle.
    fillIdentity(document);
    document.setIconMaskFileName(QStringLiteral("../outside.pdf"));
    // With data present the save has a file to write under that name, which is the case that could
    // reach outside.
    document.setIconMaskPDFData(QByteArray("%PDF-1.4"));
    const QString destination = m_temp.filePath("IconOut.taviplugin");
    QVERIFY(!succeeded(document.saveToPath(destination), error));
    QVERIFY(!QFileInfo::exists(destination));
    QVERIFY(!QFileInfo::exists(m_temp.filePath("outside.pdf")));
    // Nor does it write a bundle that names such a file, which no reader would open.
    document.setIconMaskPDFData(std::nullopt);
    QVERIFY(!succeeded(document.saveToPath(destination), error));
    QVERIFY(!QFileInfo::exists(destination));
}

void TestPlugInModel::refusalMessageNamesFileAndCause_data()
{
    QTest::addColumn<QString>("linkedPart");
    QTest::addColumn<QString>("cause");
    QTest::newRow("linked Resources") << "Contents/Resources"
                                      << "a link";
    QTest::newRow("linked command folder") << "Contents/Resources/LINKED"
                                           << "a link";
}

void TestPlugInModel::refusalMessageNamesFileAndCause()
{
    // linkedPart is the path within the bundle that becomes a link; the second row links a single
    // command folder and the first the folder above it.
    QFETCH(QString, linkedPart);
    QFETCH(QString, cause);
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Refused.taviplugin");
    QVERIFY(makeBundle(
        bundle, plugInInfo({ PlistValue(command("Linked", "LINKED", "run.sh")) }), { "LINKED" }));
    const QString part = bundle + "/" + linkedPart;
    const QString outside = folder.filePath("outside");
    QVERIFY(QDir(part).removeRecursively());
    // The target has a LINKED folder of its own, so a reader that followed a linked Resources
    // folder would find what it looks for. The refusal must therefore come from the link.
    QVERIFY(QDir().mkpath(outside + "/LINKED"));
    QVERIFY(QFile::link(outside, part));

    PlugInDocumentModel document;
    Error error;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error));
    // What the alert shows beneath its text: the file and why it was refused.
    const QString message = error.localizedRecoverySuggestion();
    // The general message comes first and the cause is added after it, so the start can be checked
    // without knowing the whole text.
    QVERIFY2(message.startsWith(loadMessage("Refused")), qPrintable(message));
    QVERIFY2(message.contains(part) && message.contains(cause), qPrintable(message));
    QCOMPARE(document.commands()->size(), 0);
    // The refusal must leave alone what the link points at.
    QVERIFY(QFileInfo(outside + "/LINKED").isDir());
}

void TestPlugInModel::wrongPrincipalClass()
{
    PlugInDocumentModel document;
    Error error;
    QVERIFY(!succeeded(
        document.readFromPath(fixturePath("WrongClass.taviplugin"), TWBTaviPlugInType), error));
    // A bundle of another kind gets its own message, not the one used for a bundle that cannot be
    // read.
    QCOMPARE(error.localizedRecoverySuggestion(),
        withCause(TWBLocalizedFormat("CocoaPlugInLoadErrorMsg", "WrongClass"), error));
    QCOMPARE(document.commands()->size(), 0);
}

void TestPlugInModel::unreadableBundles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("infoPlist"); // empty: no Info.plist
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("missing") << "Missing.taviplugin" << QByteArray() << false;
    QTest::newRow("folder without Info.plist") << "Bare.taviplugin" << QByteArray() << true;
    QTest::newRow("malformed Info.plist")
        << "Malformed.taviplugin" << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>")
        << true;
    QTest::newRow("Info.plist not a dictionary")
        << "Array.taviplugin"
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>") << true;
    // The principal class is right in this row, so the commands value, a string where a list
    // belongs, is the one thing wrong.
    QTest::newRow("commands not a list")
        << "Scalar.taviplugin"
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                      "<key>NSPrincipalClass</key><string>TaviScriptPlugIn</string>"
                      "<key>commands</key><string>none</string></dict></plist>")
        << true;
}

void TestPlugInModel::unreadableBundles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, infoPlist);
    QFETCH(bool, isFolder);
    const QString bundle = m_temp.filePath(name);
    // In the "missing" row neither this nor the next step runs, so the path does not exist at all.
    if (isFolder)
        QVERIFY(QDir().mkpath(bundle + "/Contents"));
    if (!infoPlist.isEmpty())
        QVERIFY(writeFile(bundle + "/Contents/Info.plist", infoPlist));
    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error, detail));
    // Messages name the bundle without its extension: "Bare.taviplugin" is shown as "Bare".
    QCOMPARE(error.localizedRecoverySuggestion(),
        withCause(loadMessage(QFileInfo(name).completeBaseName()), error));
    QVERIFY2(detail.contains(bundle), qPrintable(detail));

    // A plain file is no bundle either, and a path is needed at all.
    QVERIFY(!succeeded(document.readFromPath(
                           fixturePath("Sample.taviplugin/Contents/Info.plist"), TWBTaviPlugInType),
        error));
    QVERIFY(!succeeded(document.readFromPath(QString(), TWBTaviPlugInType), error));
    // The bundle is fine here, but the type is not one the model reads, so the type alone is
    // enough to refuse it.
    QVERIFY(!succeeded(
        document.readFromPath(fixturePath("Sample.taviplugin"), "com.velmo.tavi.pop"), error));
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Sample"), error));
}

void TestPlugInModel::noCommandsKeyReadsEmpty()
{
    PlugInDocumentModel document;
    // Gives the document something to lose, so the check below tells a tree that was replaced from
    // one that was added to.
    addCommand(document, "Before");
    QVERIFY(document.readFromPath(fixturePath("NoCommands.taviplugin"), TWBTaviPlugInType));
    QCOMPARE(document.commands()->size(), 0);
    QCOMPARE(document.author(), QStringLiteral("Nobody"));
    // The read replaced the tree: the folder of the command held before is gone.
    QCOMPARE(workingEntries(), QStringList());
}

void TestPlugInModel::missingCommandFolderReadsEmpty()
{
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    // The record stays in the tree with its script name although the bundle has no folder for it.
    // The command is kept, and an empty folder is made to go with it.
    const PlistDictionaryRef missing = document.commands()->at(2).toDictionary();
    QCOMPARE(missing->string("uuid"), kUUID4);
    QCOMPARE(missing->string("script"), QStringLiteral("gone.sh"));
    const QFileInfo folder(working(kUUID4));
    QVERIFY(folder.isDir());
    QCOMPARE(
        QDir(folder.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(folder.filePath()).constData(), &status) == 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky. 0755 is rwxr-xr-x.
    QCOMPARE(int(status.st_mode & 07777), 0755);
}

void TestPlugInModel::uuidOpenInAnotherDocument()
{
    PlugInDocumentModel first;
    QVERIFY(first.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    // The edit makes the working copy differ from the bundle, so if the second read copied over
    // it, the snapshot at the end would show it.
    writeFile(working(kUUID1) + "/upper.sh", "edited\n");
    const auto before = snapshot(workingFolder());

    PlugInDocumentModel second;
    Error error;
    QString detail;
    // Both documents would use the same folder in the shared working folder, so the second read is
    // refused as a whole and the first document keeps its files.
    QVERIFY(!succeeded(
        second.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType), error, detail));
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Sample"), error));
    QVERIFY2(detail.contains(kUUID1), qPrintable(detail));
    QCOMPARE(second.commands()->size(), 0);
    QCOMPARE(first.commands()->size(), 3);
    QCOMPARE(snapshot(workingFolder()), before);
}

void TestPlugInModel::duplicateUUIDsInOneBundle()
{
    const QString bundle = m_temp.filePath("Twins.taviplugin");
    auto info = PlistDictionary::create();
    // Two records with one uuid would share a single working folder, and an edit to one command's
    // script would change the other's.
    info->set("commands",
        PlistArray::create({ PlistValue(command("One", "TWIN", "run.sh")),
            PlistValue(command("Two", "TWIN", "run.sh")) }));
    QVERIFY(makeBundle(bundle, info, { "TWIN" }));
    PlugInDocumentModel document;
    Error error;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error));
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Twins"), error));
    QCOMPARE(workingEntries(), QStringList());
}

void TestPlugInModel::failedRevertLeavesDocumentAsItWas_data()
{
    // Each value selects a way to damage the bundle after it was read once. The rows range from a
    // bundle that is gone to one whose records are fine but where a file stands in place of a
    // command folder.
    QTest::addColumn<QString>("damage");
    QTest::newRow("bundle removed") << "remove";
    QTest::newRow("Info.plist malformed") << "malform";
    QTest::newRow("principal class changed") << "class";
    QTest::newRow("hostile uuid added") << "hostile";
    QTest::newRow("command folder a file") << "file";
}

void TestPlugInModel::failedRevertLeavesDocumentAsItWas()
{
    QFETCH(QString, damage);
    QTemporaryDir folder(m_temp.filePath("revert-XXXXXX"));
    const QString bundle = copyFixture("Sample.taviplugin", folder.path());
    QVERIFY(!bundle.isEmpty());

    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
    document.setFilePath(bundle);
    // Unsaved work in the working copies and the tree.
    writeFile(working(kUUID1) + "/upper.sh", "unsaved edit\n");
    document.commands()->at(0).toDictionary()->set("name", "Renamed");
    // Deep-copied after the rename, so it holds the unsaved state, and a change that the read made
    // to the live records would not reach it.
    const PlistValue tree = PlistValue(document.commands()).deepCopy();
    // Keeps the record object itself, for the identity check after the failed read.
    const PlistDictionaryRef firstRecord = document.commands()->at(0).toDictionary();
    const auto workingBefore = snapshot(workingFolder());

    const QString info = bundle + "/Contents/Info.plist";
    if (damage == "remove") {
        QVERIFY(QDir(bundle).removeRecursively());
    } else if (damage == "malform") {
        QVERIFY(writeFile(info, "<?xml version=\"1.0\"?><plist><dict><key>commands"));
    } else if (damage == "class") {
        // infoOf parses the file anew, so changing this dictionary does not touch the records of
        // the open document.
        auto dict = infoOf(bundle);
        dict->set("NSPrincipalClass", "Other");
        QVERIFY(Plist::writeFile(info, dict));
    } else if (damage == "hostile") {
        auto dict = infoOf(bundle);
        // toArray gives the list inside the dictionary, not a copy, so the appended record is
        // written out with it.
        dict->value("commands").toArray()->append(command("Escape", "../x"));
        QVERIFY(Plist::writeFile(info, dict));
    } else if (damage == "file") {
        // kUUID2 sits inside a submenu. The records are all valid in this row, so the problem
        // shows when the folders are looked at.
        const QString commandFolder = bundle + "/Contents/Resources/" + kUUID2;
        QVERIFY(QDir(commandFolder).removeRecursively());
        QVERIFY(writeFile(commandFolder, "not a folder"));
    }

    Error error;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error));
    QVERIFY(!error.isNull());
    QCOMPARE(PlistValue(document.commands()), tree);
    // Compares the objects, not their contents: an editor holding this record must still be
    // looking at the document's own one.
    QVERIFY(document.commands()->at(0).toDictionary() == firstRecord);
    QCOMPARE(document.author(), QStringLiteral("Ada Example"));
    // Includes the unsaved edit, so the working copies must be neither copied again from the
    // bundle nor removed.
    QCOMPARE(snapshot(workingFolder()), workingBefore);
}

void TestPlugInModel::successfulRevertReplacesTreeAndFolders_data()
{
    QTest::addColumn<bool>("leavingCopies");
    QTest::newRow("read entry") << false;
    // A document holding commands is read as by the read entry: nothing is left to do.
    QTest::newRow("read leaving copies") << true;
}

void TestPlugInModel::successfulRevertReplacesTreeAndFolders()
{
    QFETCH(bool, leavingCopies);
    QTemporaryDir folder(m_temp.filePath("revert-XXXXXX"));
    const QString bundle = copyFixture("Sample.taviplugin", folder.path());
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
    // Holds on to the list object to check later that the read fills it again rather than putting
    // another in its place, as code may be holding it.
    const PlistArrayRef list = document.commands();
    writeFile(working(kUUID1) + "/upper.sh", "unsaved edit\n");
    // This command exists in the document alone. The revert has to drop its record and remove its
    // folder.
    addCommand(document, "Unsaved command");

    if (leavingCopies) {
        const Result<PlugInWorkingCopies> copies
            = document.readLeavingCopies(bundle, TWBTaviPlugInType);
        // readLeavingCopies may hand back copying for the caller to run. For a document that
        // already holds commands it does the copying itself, so the result is there but empty.
        QVERIFY(copies);
        QVERIFY(copies->isEmpty());
    } else {
        QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
    }
    QVERIFY(document.commands() == list); // the same list object, refilled
    QCOMPARE(list->size(), 3);
    QCOMPARE(readFile(working(kUUID1) + "/upper.sh"),
        readFile(bundle + "/Contents/Resources/" + kUUID1 + "/upper.sh"));
    QCOMPARE(workingEntries(), (QStringList { kUUID1, kUUID2, kUUID3, kUUID4 }));
}

void TestPlugInModel::revertKeepsWorkingCopiesThatDidNotChange()
{
    QTemporaryDir folder(m_temp.filePath("keep-XXXXXX"));
    const QString bundle = copyFixture("Sample.taviplugin", folder.path());
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
    // Gives the inode number, or 0 when the path cannot be examined, which is why the value is
    // checked against 0 before it is compared.
    const auto inode = [](const QString &path) {
        struct stat status;
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    };
    const ino_t untouched = inode(working(kUUID2));
    QVERIFY(untouched != 0);
    writeFile(working(kUUID1) + "/upper.sh", "unsaved edit\n");

    QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
    // The edited copy is read again; the other stays where it is, as it was.
    QCOMPARE(readFile(working(kUUID1) + "/upper.sh"),
        readFile(bundle + "/Contents/Resources/" + kUUID1 + "/upper.sh"));
    // The same inode means that the folder was left in place. A folder removed and copied again
    // could look the same in a snapshot.
    QCOMPARE(inode(working(kUUID2)), untouched);
    QCOMPARE(snapshot(working(kUUID2)), snapshot(bundle + "/Contents/Resources/" + kUUID2));
    QCOMPARE(workingEntries(), (QStringList { kUUID1, kUUID2, kUUID3, kUUID4 }));
}

void TestPlugInModel::linksAreCopiedAsLinks()
{
    QTemporaryDir folder(m_temp.filePath("links-XXXXXX"));
    const QString bundle = copyFixture("Sample.taviplugin", folder.path());
    // Inside the command's folder: a file and a folder to point at.
    const QString commandFolder = bundle + "/Contents/Resources/" + kUUID1;
    QVERIFY(writeFile(commandFolder + "/notes.txt", "notes\n"));
    QVERIFY(QDir().mkpath(commandFolder + "/Support Files/data"));
    // The link texts are relative, so each one means the file next to it, in whichever folder the
    // whole tree is placed.
    QVERIFY(QFile::link("notes.txt", commandFolder + "/linked.txt"));
    QVERIFY(QFile::link("data", commandFolder + "/Support Files/linked-folder"));
    QVERIFY(QFile::link("../notes.txt", commandFolder + "/Support Files/relative-link"));

    const QString saved = folder.filePath("Saved.taviplugin");
    {
        PlugInDocumentModel document;
        QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
        const QFileInfo copied(working(kUUID1) + "/linked.txt");
        QVERIFY(copied.isSymLink());
        // symLinkTarget gives an absolute path worked out from the link's own place. A result
        // inside the working folder shows that the copied link does not lead back to the bundle.
        QCOMPARE(copied.symLinkTarget(), working(kUUID1) + "/notes.txt");
        QVERIFY(QFileInfo(working(kUUID1) + "/Support Files/linked-folder").isSymLink());
        // From Support Files, "../notes.txt" goes up one level and still ends in the command's own
        // folder, so a link that climbs is fine as long as it stays inside.
        QCOMPARE(QFile::symLinkTarget(working(kUUID1) + "/Support Files/relative-link"),
            working(kUUID1) + "/notes.txt");
        QVERIFY(document.saveToPath(saved));
        QVERIFY(QFileInfo(saved + "/Contents/Resources/" + kUUID1 + "/linked.txt").isSymLink());
        QVERIFY(QFileInfo(saved + "/Contents/Resources/" + kUUID1 + "/Support Files/linked-folder")
                    .isSymLink());
    }
    // Closing removed the links from the working folder, not what they point at.
    QCOMPARE(readFile(commandFolder + "/notes.txt"), QByteArray("notes\n"));
    QVERIFY(QFileInfo(commandFolder + "/Support Files/data").isDir());
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList { "Sample.taviplugin", "Saved.taviplugin" }));
}

void TestPlugInModel::linksOutOfTheCommandFolderAreRefused_data()
{
    QTest::addColumn<QString>("link"); // inside the command folder
    QTest::addColumn<QString>("target"); // as written; OUTSIDE stands for a folder outside
    QTest::newRow("script to a file outside") << "run.sh"
                                              << "OUTSIDE/secret.txt";
    QTest::newRow("support file to a file outside") << "Support Files/key"
                                                    << "OUTSIDE/secret.txt";
    QTest::newRow("support file to a folder outside") << "Support Files/home"
                                                      << "OUTSIDE";
    // Four steps up from Support Files pass the command folder, Resources and Contents and end at
    // the bundle's top folder, so the target lies outside the command.
    QTest::newRow("relative, climbing out") << "Support Files/climb"
                                            << "../../../../secret.txt";
    // The target is within the command's own folder, but it is written as an absolute path. A copy
    // of the link would still lead to the installed bundle instead of the file beside it.
    QTest::newRow("absolute, to the bundle's own file")
        << "Support Files/same"
        << "BUNDLE/Contents/Resources/" + kUUID1 + "/upper.sh";
}

void TestPlugInModel::linksOutOfTheCommandFolderAreRefused()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QTemporaryDir folder(m_temp.filePath("links-XXXXXX"));
    const QString bundle = copyFixture("Sample.taviplugin", folder.path());
    QVERIFY(writeFile(folder.filePath("secret.txt"), "secret\n"));
    // The placeholders stand in for paths known once the row runs. A target without either, such
    // as the climbing one, stays as it is.
    target.replace("OUTSIDE", folder.path()).replace("BUNDLE", bundle);
    const QString commandFolder = bundle + "/Contents/Resources/" + kUUID1;
    // QFile::link does not replace an existing file, so the name is freed first. The result is
    // ignored because some rows use a name that does not exist yet.
    QFile::remove(commandFolder + '/' + link);
    QVERIFY(QFile::link(target, commandFolder + '/' + link));
    const auto before = snapshot(folder.path());

    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error, detail));
    const QString message = error.localizedRecoverySuggestion();
    // The message names the link and the target as it is written in the link, so the user can find
    // which entry to mend.
    QVERIFY2(message.contains(commandFolder + '/' + link) && message.contains(target)
            && message.contains("outside their command"),
        qPrintable(message));
    QCOMPARE(document.commands()->size(), 0);
    QCOMPARE(workingEntries(), QStringList());
    QCOMPARE(snapshot(folder.path()), before);
}

void TestPlugInModel::linkedCommandFolderIsRefused()
{
    QTemporaryDir folder(m_temp.filePath("links-XXXXXX"));
    const QString bundle = folder.filePath("Linked.taviplugin");
    const QString outside = folder.filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    auto info = PlistDictionary::create();
    // The record has no script key, so nothing but the linked folder can be the cause.
    info->set("commands", PlistArray::create({ PlistValue(command("Linked", "LINKED")) }));
    QVERIFY(makeBundle(bundle, info));
    QVERIFY(QFile::link(outside, bundle + "/Contents/Resources/LINKED"));
    PlugInDocumentModel document;
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error, detail));
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Linked"), error));
    // The link is judged as an entry of its own: although it leads to a real folder, it does not
    // count as one.
    QVERIFY2(detail.contains("not a folder"), qPrintable(detail));
    QCOMPARE(workingEntries(), QStringList());
}

void TestPlugInModel::pipeAmongCommandFilesIsRefusedByName()
{
    QTemporaryDir folder(m_temp.filePath("pipes-XXXXXX"));
    const QString bundle = folder.filePath("Piped.taviplugin");
    auto info = PlistDictionary::create();
    info->set("commands", PlistArray::create({ PlistValue(command("Piped", "PIPED", "run.sh")) }));
    QVERIFY(makeBundle(bundle, info, { "PIPED" }));
    const QString script = bundle + "/Contents/Resources/PIPED/run.sh";
    QVERIFY(QFile::remove(script));
    // Opening a pipe for reading waits until someone writes to it. The reader must tell by the
    // file type that this is no script, or the read would hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(script).constData(), 0600), 0);
    PlugInDocumentModel document;
    Error error;
    QVERIFY(!succeeded(document.readFromPath(bundle, TWBTaviPlugInType), error));
    const QString message = error.localizedRecoverySuggestion();
    QVERIFY2(message.startsWith(loadMessage("Piped")), qPrintable(message));
    // The path and the kind of file stand together, so the message says what is at that path and
    // not just that reading failed.
    QVERIFY2(message.contains(script + ": a named pipe"), qPrintable(message));
    QCOMPARE(workingEntries(), QStringList());
}

void TestPlugInModel::modesAndTimesAreKept()
{
    QTemporaryDir folder(m_temp.filePath("modes-XXXXXX"));
    const QString bundle = copyFixture("Sample.taviplugin", folder.path());
    const QString script = bundle + "/Contents/Resources/" + kUUID1 + "/upper.sh";
    const QByteArray native = QFile::encodeName(script);
    QVERIFY(::chmod(native.constData(), 0750) == 0);
    // The first entry is the access time and the second the modification time, both a fixed moment
    // far in the past, so a file that was merely written now cannot match.
    const struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);

    auto modeAndTime = [](const QString &path) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return QString();
        return QStringLiteral("%1 %2")
            .arg(status.st_mode & 07777, 0, 8)
            .arg(qint64(status.st_mtim.tv_sec));
    };
    // Makes sure that the mode and time were really set on the source. Without this, three files
    // with the same default values would pass the checks below.
    QCOMPARE(modeAndTime(script), QStringLiteral("750 1000000000"));
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(bundle, TWBTaviPlugInType));
    QCOMPARE(modeAndTime(working(kUUID1) + "/upper.sh"), modeAndTime(script));
    const QString saved = folder.filePath("Saved.taviplugin");
    QVERIFY(document.saveToPath(saved));
    // Compares with the source script again, so the values must have survived both copies: bundle
    // to working folder and working folder to saved bundle.
    QCOMPARE(
        modeAndTime(saved + "/Contents/Resources/" + kUUID1 + "/upper.sh"), modeAndTime(script));
}

void TestPlugInModel::duplicateKeepsFilesApart()
{
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    const PlistDictionaryRef original = document.commands()->at(0).toDictionary();
    // A failed copy turns into null, which the next line catches before the record is used.
    const PlistDictionaryRef copy = TWBDuplicateCommand(original).valueOr(nullptr);
    QVERIFY(copy);
    // Handing the record to the document makes the new folder the document's own, so it is removed
    // with it; otherwise cleanup would find it left over.
    document.commands()->append(copy);
    QVERIFY(copy != original);
    const QString uuid = copy->string("uuid");
    QVERIFY(uuid != kUUID1);
    QVERIFY(TWBIsSinglePathComponent(uuid));
    QCOMPARE(copy->string("script"), QStringLiteral("upper.sh"));
    QCOMPARE(copy->string("name"), QStringLiteral("Upper Case")); // the caller renames
    // The new folder starts out equal to the original, modes and times included.
    QCOMPARE(snapshot(working(uuid)), snapshot(working(kUUID1)));

    // Written in place in the copy. If the two folders shared files, through links for instance,
    // the original would change as well.
    writeFile(working(uuid) + "/upper.sh", "changed in the copy\n");
    writeFile(working(uuid) + "/Support Files/helper.txt", "changed too\n");
    QCOMPARE(readFile(working(kUUID1) + "/upper.sh"),
        readFile(fixturePath("Sample.taviplugin/Contents/Resources/" + kUUID1 + "/upper.sh")));
    QCOMPARE(readFile(working(kUUID1) + "/Support Files/helper.txt"), QByteArray("helper\n"));
}

void TestPlugInModel::duplicateSubmenuIsDeep()
{
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    const PlistDictionaryRef tools = document.commands()->at(1).toDictionary();
    const PlistDictionaryRef copy = TWBDuplicateCommand(tools).valueOr(nullptr);
    QVERIFY(copy);
    document.commands()->append(copy);
    QCOMPARE(copy->keys(), (QStringList { "children", "name" }));
    QVERIFY(copy->value("children").toArray() != tools->value("children").toArray());
    // The uuids come in tree order, so index 1 is the command in the deeper submenu, the copy of
    // kUUID3. The last check of this test relies on that.
    const QStringList copied = TWBCommandUUIDs(copy->value("children").toArray());
    QCOMPARE(copied.size(), 2);
    for (const QString &uuid : copied) {
        QVERIFY(uuid != kUUID2 && uuid != kUUID3);
        QVERIFY(QFileInfo(working(uuid)).isDir());
    }
    const PlistDictionaryRef deeperCopy = copy->value("children").toArray()->at(1).toDictionary();
    // The submenu inside must be a new record too, or renaming it in the copy would rename it in
    // the original.
    QVERIFY(deeperCopy != tools->value("children").toArray()->at(1).toDictionary());
    QCOMPARE(snapshot(working(copied.at(1))), snapshot(working(kUUID3)));
}

void TestPlugInModel::deleteCommandFiles()
{
    QTemporaryDir outside(m_temp.filePath("outside-XXXXXX"));
    QVERIFY(writeFile(outside.filePath("keep.txt"), "keep"));
    // Each name is used both as a uuid and as the folder made for it.
    const QStringList names = { "A", "B", "C", "BOTH", "LINK" };
    for (const QString &name : names)
        QVERIFY(QDir().mkpath(working(name) + "/Support Files"));
    QVERIFY(QDir(working("LINK")).removeRecursively());
    // A link stands where a command's folder would be. Deleting has to remove the link and leave
    // the folder that it points at.
    QVERIFY(QFile::link(outside.path(), working("LINK")));
    auto both = submenu("Both", { PlistValue(command("Inner", "C")) });
    // A record that has children and a uuid as well. Its own folder goes, but the child listed
    // inside is not visited, so C is expected to stay.
    both->set("uuid", "BOTH");
    // The submenu shows that nested commands are covered. ".." would name the parent of the
    // working folder and an empty uuid the working folder itself; both must be passed over.
    auto records = PlistArray::create({ PlistValue(command("A", "A")),
        PlistValue(submenu("Sub", { PlistValue(command("B", "B")) })), PlistValue(both),
        PlistValue(command("Link", "LINK")), PlistValue(command("Up", "..")),
        PlistValue(command("Empty", "")) });
    TWBDeleteCommandFiles(records);
    // A record with both keys loses only its own folder.
    QCOMPARE(workingEntries(), QStringList { "C" });
    QCOMPARE(readFile(outside.filePath("keep.txt")), QByteArray("keep"));
    QVERIFY(QFileInfo(workingFolder()).isDir());
    // C belongs to no document, so it is removed by hand; cleanup would otherwise report it.
    QVERIFY(QDir(working("C")).removeRecursively());
}

void TestPlugInModel::writeCommandItems()
{
    QTemporaryDir source(m_temp.filePath("source-XXXXXX"));
    QTemporaryDir destination(m_temp.filePath("destination-XXXXXX"));
    // No commands, given as an empty list or as null, count as success: there is nothing to copy.
    QVERIFY(TWBWriteCommandItemsToPath(PlistArray::create(), source.path(), destination.path()));
    QVERIFY(TWBWriteCommandItemsToPath(nullptr, source.path(), destination.path()));

    QVERIFY(QDir().mkpath(source.filePath("HAS/Support Files")));
    QVERIFY(writeFile(source.filePath("HAS/run.sh"), "run"));
    // HAS has a source folder and LACKS, inside a submenu, has none. The missing one is no error
    // here: an empty folder is made for it.
    auto records = PlistArray::create({ PlistValue(command("Has", "HAS")),
        PlistValue(submenu("Sub", { command("Lacks", "LACKS") })) });
    QVERIFY(TWBWriteCommandItemsToPath(records, source.path(), destination.path()));
    QCOMPARE(snapshot(destination.filePath("HAS")), snapshot(source.filePath("HAS")));
    const QFileInfo created(destination.filePath("LACKS"));
    QVERIFY(created.isDir());
    // The created folder belongs to the user running the test and has mode 0755.
    QCOMPARE(created.ownerId(), ::getuid());
    QCOMPARE(created.groupId(), ::getgid());
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(created.filePath()).constData(), &status) == 0);
    QCOMPARE(int(status.st_mode & 07777), 0755);

    // Again into the same place: every destination exists, so the first copy fails, and
    // what stood in the way stays.
    const QMap<QString, QString> before = snapshot(destination.path());
    QString failure;
    QVERIFY(!kept(TWBWriteCommandItemsToPath(records, source.path(), destination.path()), failure));
    QVERIFY2(failure.contains("HAS"), qPrintable(failure));
    QCOMPARE(snapshot(destination.path()), before);
}

void TestPlugInModel::readerReportsTheFirstFolderProblem_data()
{
    QTest::addColumn<QStringList>("files"); // commands whose folder is a file
    // -1 matches no index, so no uuid is repeated in that row.
    QTest::addColumn<int>("repeatAt"); // the command, in tree order, given U010's uuid
    QTest::addColumn<QString>("reported");
    QTest::newRow("two folders: the first in tree order")
        << QStringList { "U143", "U057" } << -1 << "U057: not a folder";
    // The folder problem is at index 57 and the repeated uuid at 150, so the folder comes first.
    // In the next row the repeat at 30 comes before the folder at 143.
    QTest::newRow("a folder before a repeated uuid")
        << QStringList { "U057" } << 150 << "U057: not a folder";
    QTest::newRow("a repeated uuid before a folder")
        << QStringList { "U143" } << 30 << "uuid U010 is used by more than one command";
}

// Enough commands for the folders to be looked at on several threads: whichever finds its
// problem first, the one reported is the first in tree order.
void TestPlugInModel::readerReportsTheFirstFolderProblem()
{
    QFETCH(QStringList, files);
    QFETCH(int, repeatAt);
    QFETCH(QString, reported);
    QList<PlistValue> submenus;
    for (int s = 0; s < 10; ++s) {
        QList<PlistValue> children;
        for (int c = 0; c < 20; ++c) {
            // The position in tree order over 10 submenus of 20 commands: submenu 7, child 3 gives
            // 143, and index 10 is U010, the uuid that is repeated.
            const int at = s * 20 + c;
            const QString uuid = at == repeatAt
                ? QStringLiteral("U010")
                : QStringLiteral("U%1").arg(at, 3, 10, QLatin1Char('0'));
            // The uuid also serves as the name. The number is padded to three digits, so index 7
            // becomes U007.
            children.append(command(uuid, uuid));
        }
        submenus.append(submenu(QStringLiteral("S%1").arg(s), children));
    }
    QTemporaryDir folder(m_temp.filePath("folders-XXXXXX"));
    const QString bundle = folder.filePath("Folders.taviplugin");
    QVERIFY(makePlugIn(bundle, submenus));
    const QString resources = bundle + "/Contents/Resources/";
    for (const QString &file : files) {
        QVERIFY(QDir(resources + file).removeRecursively());
        // A plain file where the folder should be is the folder problem that the rows expect to be
        // reported.
        QVERIFY(writeFile(resources + file, "not a folder"));
    }
    const auto before = snapshot(folder.path());
    const Result<PlugInBundleData> read = PlugInBundleReader::read(bundle);
    QVERIFY(!read);
    const QString message = read.error().localizedRecoverySuggestion();
    QVERIFY2(message.contains(reported), qPrintable(message));
    QCOMPARE(snapshot(folder.path()), before);
}

void TestPlugInModel::writeManyCommandItems()
{
    // Enough commands to be copied on several threads.
    QTemporaryDir source(m_temp.filePath("source-XXXXXX"));
    QList<PlistValue> submenus;
    QStringList uuids;
    for (int s = 0; s < 10; ++s) {
        QList<PlistValue> children;
        for (int c = 0; c < 20; ++c) {
            // Padded to three digits so that sorting by name gives tree order. The comparison with
            // `uuids` at the end needs this, as the folder listing is sorted by name.
            const QString uuid = QStringLiteral("U%1").arg(s * 20 + c, 3, 10, QLatin1Char('0'));
            uuids.append(uuid);
            children.append(command(uuid, uuid));
            QVERIFY(QDir().mkpath(source.filePath(uuid)));
            // Each script holds its own uuid, so a folder copied under another command's name
            // would show in the snapshots.
            QVERIFY(writeFile(source.filePath(uuid + "/run.sh"), uuid.toUtf8()));
        }
        submenus.append(submenu(QStringLiteral("S%1").arg(s), children));
    }
    const auto records = PlistArray::create(submenus);
    // Two that cannot be copied: the first of them in tree order is the one reported.
    for (const char *bad : { "U143", "U057" }) {
        QVERIFY(QDir(source.filePath(bad)).removeRecursively());
        // U143 is spoiled before U057, the reverse of tree order, so the order in which the files
        // were made cannot explain the report.
        QVERIFY(writeFile(source.filePath(bad), "not a folder"));
    }
    QTemporaryDir failing(m_temp.filePath("destination-XXXXXX"));
    QString failure;
    QVERIFY(!kept(TWBWriteCommandItemsToPath(records, source.path(), failing.path()), failure));
    // U057 is at index 57, in submenu 2, and U143 at index 143, in submenu 7, so U057 comes first
    // in the tree.
    QVERIFY2(failure.contains(source.filePath("U057")), qPrintable(failure));
    // The folders copied before the failure are removed again.
    QCOMPARE(QDir(failing.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());

    for (const char *bad : { "U143", "U057" }) {
        // Turns the two files back into folders with a script, so the same records can now be
        // copied in full.
        QVERIFY(QFile::remove(source.filePath(bad)));
        QVERIFY(QDir().mkpath(source.filePath(bad)));
        QVERIFY(writeFile(source.filePath(QString::fromLatin1(bad) + "/run.sh"), bad));
    }
    QTemporaryDir destination(m_temp.filePath("destination-XXXXXX"));
    QVERIFY(kept(TWBWriteCommandItemsToPath(records, source.path(), destination.path()), failure));
    // The records are nested in submenus, but the folders lie side by side in the destination just
    // as in the source.
    QCOMPARE(snapshot(destination.path()), snapshot(source.path()));
    QCOMPARE(QDir(destination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), uuids);
}

void TestPlugInModel::copyCommandsReducesSubmenus()
{
    auto leaf = command("Leaf", "LEAF", "run.sh");
    // A nested value in a key that the workbench does not know, used below to tell whether nested
    // values are shared or copied.
    leaf->set("custom", PlistArray::create({ PlistValue(1) }));
    auto inner = submenu("Inner", { PlistValue(leaf) });
    inner->set("extra", "dropped");
    auto empty = submenu("Empty", {});
    empty->set("extra", "dropped");
    auto source = PlistArray::create({ PlistValue(inner), PlistValue(empty) });
    // Starts with one record, so the size of 3 below shows that the copies are added after what is
    // there.
    auto destination = PlistArray::create({ PlistValue(command("Existing", "E")) });
    TWBCopyCommandsToArray(source, destination);
    QCOMPARE(destination->size(), 3);
    const PlistDictionaryRef innerCopy = destination->at(1).toDictionary();
    // A submenu is rebuilt from its name and children, and "extra" is dropped. A command, by
    // contrast, keeps its other keys, as the leaf shows.
    QCOMPARE(innerCopy->keys(), (QStringList { "children", "name" }));
    const PlistDictionaryRef leafCopy
        = innerCopy->value("children").toArray()->at(0).toDictionary();
    QVERIFY(leafCopy != leaf);
    QCOMPARE(PlistValue(leafCopy), PlistValue(leaf));
    // The leaf's record is new, but the values in it are not copied in depth: source and copy
    // refer to the same "custom" list.
    QVERIFY(leafCopy->value("custom").isSameReference(leaf->value("custom")));
    const PlistDictionaryRef emptyCopy = destination->at(2).toDictionary();
    QCOMPARE(emptyCopy->keys(), (QStringList { "children", "name" }));
    // An empty submenu gets a list of its own as well, so a command added to the copy does not
    // appear in the source.
    QVERIFY(emptyCopy->value("children").toArray() != empty->value("children").toArray());
    QCOMPARE(emptyCopy->value("children").toArray()->size(), 0);
}

void TestPlugInModel::requiredIdentity_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("complete");
    QTest::newRow("all filled") << "A"
                                << "D"
                                << "com.x"
                                << "1" << true;
    // A field counts as filled when it is not empty. The text is not trimmed, so a single space is
    // enough.
    QTest::newRow("a space counts") << " "
                                    << " "
                                    << " "
                                    << " " << true;
    QTest::newRow("no author") << ""
                               << "D"
                               << "com.x"
                               << "1" << false;
    QTest::newRow("no description") << "A"
                                    << ""
                                    << "com.x"
                                    << "1" << false;
    QTest::newRow("no identifier") << "A"
                                   << "D"
                                   << ""
                                   << "1" << false;
    QTest::newRow("no version") << "A"
                                << "D"
                                << "com.x"
                                << "" << false;
    // The template's own identifier counts as not filled in; otherwise plug-ins whose author left
    // it as it was would share one identifier.
    QTest::newRow("template identifier")
        << "A"
        << "D" << TaviScriptPlugInTemplateIdentifier << "1" << false;
}

void TestPlugInModel::requiredIdentity()
{
    QFETCH(QString, author);
    QFETCH(QString, description);
    QFETCH(QString, identifier);
    QFETCH(QString, version);
    QFETCH(bool, complete);
    PlugInDocumentModel document;
    document.setAuthor(author);
    document.setDescription(description);
    document.setBundleIdentifier(identifier);
    document.setVersion(version);
    // Set so that both outcomes can be seen: a completed save clears the flag and a refused one
    // leaves it.
    document.setIdentityHasBeenEdited(true);
    // A second open document, because a save makes the other documents check their shortcuts
    // again. Its signal count shows whether the refused save got that far.
    PlugInDocumentModel other;
    QSignalSpy otherRechecks(&other, &PlugInDocumentModel::commandTreeChanged);
    QCOMPARE(document.requiredIdentityFieldsComplete(), complete);

    const QString destination = m_temp.filePath("Identity.taviplugin");
    Error error;
    QCOMPARE(succeeded(document.saveToPath(destination), error), complete);
    QCOMPARE(QFileInfo::exists(destination), complete);
    if (complete) {
        QCOMPARE(infoOf(destination)->string("TaviAuthorString"), author);
        QVERIFY(!document.identityHasBeenEdited());
        // The rows share one destination, so the bundle has to go or the next row would find it
        // already there.
        QVERIFY(QDir(destination).removeRecursively());
    } else {
        QCOMPARE(error.localizedRecoverySuggestion(),
            TWBLocalizedString("RequiredIdentityInfoErrorMsg"));
        // Nothing else happens: no re-check, the edited flag stays.
        QCOMPARE(otherRechecks.count(), 0);
        QVERIFY(document.identityHasBeenEdited());
        // The listing is narrowed to names containing "Identity", since other tests leave their
        // bundles in the same folder.
        QCOMPARE(entriesBeside(destination).filter("Identity"), QStringList());
    }
}

void TestPlugInModel::identitySourceIsWritten()
{
    PlugInDocumentModel document;
    fillIdentity(document); // the stored values: not what a save writes once a source is set
    // The source is a function, so the values are asked for when they are needed, as from fields
    // on screen that have not been stored yet.
    document.setIdentitySource([] {
        return PlugInIdentity { "Shown Author", "Shown Description", "com.shown", "9" };
    });
    const QString destination = m_temp.filePath("Shown.taviplugin");
    QVERIFY(document.saveToPath(destination));
    const PlistDictionaryRef info = infoOf(destination);
    QCOMPARE(info->string("TaviAuthorString"), QStringLiteral("Shown Author"));
    QCOMPARE(info->string("TaviDescriptionString"), QStringLiteral("Shown Description"));
    QCOMPARE(info->string("CFBundleIdentifier"), QStringLiteral("com.shown"));
    QCOMPARE(info->string("CFBundleVersion"), QStringLiteral("9"));

    // An empty description from the source makes the identity incomplete although the stored one
    // is filled in, so the check has to ask the source too.
    document.setIdentitySource([] { return PlugInIdentity { "A", "", "com.shown", "9" }; });
    QVERIFY(!document.requiredIdentityFieldsComplete());
}

void TestPlugInModel::templateKeysAndIdentityKeys()
{
    PlugInDocumentModel document;
    fillIdentity(document);
    document.setIconMaskFileName(QStringLiteral("mask.pdf"));
    const QByteArray pdf = readFile(fixturePath("Sample.taviplugin/Contents/Resources/mask.pdf"));
    document.setIconMaskPDFData(pdf);
    document.setIconMaskTint(colorFromHexadecimalValue("#102030"));
    const QString destination = m_temp.filePath("Keys.taviplugin");
    QVERIFY(document.saveToPath(destination));
    const PlistDictionaryRef info = infoOf(destination);
    QCOMPARE(info->string("TaviAuthorString"), QStringLiteral("Ada")); // replaced
    QCOMPARE(info->string("CFBundleIdentifier"), QStringLiteral("com.example.tools"));
    // Info.plist starts from the template's dictionary and the document's keys are set over it. A
    // template key that the document knows nothing of stays.
    QCOMPARE(info->string("TemplateOnlyKey"), QStringLiteral("kept"));
    QCOMPARE(info->string("NSPrincipalClass"), QStringLiteral("TaviScriptPlugIn"));
    QCOMPARE(info->string("TaviIconMaskFile"), QStringLiteral("mask.pdf"));
    // 10, 20 and 30 in hex are 16, 32 and 48. They must survive the way into colour components and
    // back, where a slight loss would show after truncation.
    QCOMPARE(info->string("TaviIconMaskTintString"), QStringLiteral("#102030"));
    QCOMPARE(readFile(destination + "/Contents/Resources/mask.pdf"), pdf);
    // Files of the template that the document does not manage are carried into the saved bundle.
    QVERIFY(QFileInfo::exists(destination + "/Contents/Resources/Extras/readme.txt"));
}

void TestPlugInModel::iconMaskWithoutDataWritesNameOnly()
{
    PlugInDocumentModel document;
    fillIdentity(document);
    document.setIconMaskFileName(QStringLiteral("mask.pdf"));
    document.setIconMaskTint(colorFromHexadecimalValue("#102030"));
    const QString destination = m_temp.filePath("NameOnly.taviplugin");
    QVERIFY(document.saveToPath(destination));
    const PlistDictionaryRef info = infoOf(destination);
    QCOMPARE(info->string("TaviIconMaskFile"), QStringLiteral("mask.pdf"));
    // Without mask data the tint is left out, although one is set, and no mask file is written.
    // The name alone is kept.
    QVERIFY(!info->contains("TaviIconMaskTintString"));
    QVERIFY(!QFileInfo::exists(destination + "/Contents/Resources/mask.pdf"));
}

void TestPlugInModel::emptyTreeWritesEmptyList()
{
    PlugInDocumentModel document;
    fillIdentity(document);
    const QString destination = m_temp.filePath("Empty.taviplugin");
    QVERIFY(document.saveToPath(destination));
    const PlistValue commands = infoOf(destination)->value("commands");
    // The key is written even when there are no commands. An empty list and a missing key both
    // read as no commands, but the file says which it is.
    QVERIFY(commands.isArray());
    QCOMPARE(commands.toArray()->size(), 0);
}

void TestPlugInModel::saveRefusesWhatItCannotCarry_data()
{
    QTest::addColumn<QString>("damage"); // done to the working copies after the first save
    QTest::addColumn<QStringList>("named"); // what the message names
    // The names are in the message's own curly quotes, so a chance match inside a path does not
    // count.
    QTest::newRow("folders gone") << "gone" << QStringList { "“Lost”", "“Inner”" };
    QTest::newRow("pipe as script") << "pipe script" << QStringList { "“run.sh”", "“Lost”" };
    QTest::newRow("pipe as support file")
        << "pipe support" << QStringList { "“Support Files/pipe”", "“Inner”" };
}

// A command whose working copy vanished (a temp cleaner, a full tmpfs), or one holding a
// file no copy carries: the save fails naming them, and the bundle stays as it was, never
// saved with an empty folder or a file left out.
void TestPlugInModel::saveRefusesWhatItCannotCarry()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, named);
    PlugInDocumentModel document;
    fillIdentity(document);
    const PlistDictionaryRef lost = addCommand(document, "Lost");
    const PlistDictionaryRef kept = addCommand(document, "Kept");
    // Made by hand because addCommand puts its record at the top level, and this one has to sit in
    // a submenu to show that the check reaches nested commands.
    auto inner = command("Inner", VLUUID::UUID().stringValue(), "run.sh");
    QVERIFY(QDir().mkpath(working(inner->string("uuid")) + "/Support Files"));
    QVERIFY(writeFile(working(inner->string("uuid")) + "/run.sh", "inner\n"));
    document.commands()->append(submenu("Sub", { PlistValue(inner) }));
    // Each row saves into its own subfolder, so the listing of what stands beside the bundle at
    // the end has nothing from another row in it.
    QVERIFY(QDir().mkpath(m_temp.filePath("lost-" + damage)));
    const QString destination = m_temp.filePath("lost-" + damage + "/Lost.taviplugin");
    // The first save happens while everything is in order and gives the bundle that the refused
    // save must leave alone.
    QVERIFY(document.saveToPath(destination));
    const auto before = snapshot(destination);

    const QString lostFolder = working(lost->string("uuid"));
    const QString innerFolder = working(inner->string("uuid"));
    if (damage == "gone") {
        // Two commands lose their folders at once, and the message is expected to name both, not
        // just the first one met.
        QVERIFY(QDir(lostFolder).removeRecursively());
        QVERIFY(QDir(innerFolder).removeRecursively());
    } else if (damage == "pipe script") {
        QVERIFY(QFile::remove(lostFolder + "/run.sh"));
        QCOMPARE(::mkfifo(QFile::encodeName(lostFolder + "/run.sh").constData(), 0600), 0);
    } else {
        const QByteArray pipe = QFile::encodeName(innerFolder + "/Support Files/pipe");
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    }
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.saveToPath(destination), error, detail));
    const QString message = error.localizedRecoverySuggestion();
    for (const QString &name : named)
        QVERIFY2(message.contains(name), qPrintable(message));
    // The command whose files are in order must not appear among those named.
    QVERIFY2(!message.contains("“Kept”"), qPrintable(message));
    QCOMPARE(snapshot(destination), before);
    QCOMPARE(entriesBeside(destination), QStringList { QFileInfo(destination).fileName() });
}

void TestPlugInModel::missingTemplateFailsWithWriteError()
{
    TWBSetTemplateBundlePath(m_temp.filePath("NoSuchTemplate.taviplugin"));
    PlugInDocumentModel document;
    fillIdentity(document);
    const QString destination = m_temp.filePath("NoTemplate.taviplugin");
    Error error;
    // The result is kept in a variable so that the template path is put back before the first
    // check. A failing QVERIFY returns at once and would leave the later tests without a template.
    const bool saved = succeeded(document.saveToPath(destination), error);
    TWBSetTemplateBundlePath(templatePath());
    QVERIFY(!saved);
    // The message, then what failed: the template that is not there.
    QCOMPARE(error.localizedRecoverySuggestion(),
        TWBLocalizedFormat("WriteToURLErrorMsg", "NoTemplate") + ' '
            + m_temp.filePath("NoSuchTemplate.taviplugin") + ": "
            + QString::fromLocal8Bit(std::strerror(ENOENT)));
    QVERIFY(!QFileInfo::exists(destination));
    // Nothing with this name may remain, neither a bundle nor something begun for it.
    QCOMPARE(entriesBeside(destination).filter("NoTemplate"), QStringList());
}

void TestPlugInModel::applicationTemplateIsUsed()
{
    // An empty path drops the test template, so the lookup goes to the template that belongs to
    // the application.
    TWBSetTemplateBundlePath(QString());
    const QString located = TaviScriptPlugInBaseBundle();
    if (located.isEmpty()) {
        // QSKIP leaves the function, so the test template is put back before it.
        TWBSetTemplateBundlePath(templatePath());
        QSKIP("the template bundle is not built");
    }
    QCOMPARE(located, TWBResourcePath(TWBTemplateBundleResourceName));
    const PlistDictionaryRef templateInfo = infoOf(located);
    QVERIFY(templateInfo);
    QCOMPARE(templateInfo->string("NSPrincipalClass"), QStringLiteral("TaviScriptPlugIn"));
    QCOMPARE(templateInfo->string("CFBundleIdentifier"), TaviScriptPlugInTemplateIdentifier);

    const QString destination = m_temp.filePath("FromTemplate.taviplugin");
    {
        PlugInDocumentModel document;
        fillIdentity(document);
        addCommand(document, "Command");
        const bool saved = document.saveToPath(destination).ok();
        // Put back right after the save and before the check, so a failure here does not reach the
        // next tests.
        TWBSetTemplateBundlePath(templatePath());
        QVERIFY(saved);
    }
    // The executable has to come from the located template, which shows that the save used that
    // one and not the test template.
    QCOMPARE(readFile(destination + "/Contents/MacOS/TaviScriptPlugIn"),
        readFile(located + "/Contents/MacOS/TaviScriptPlugIn"));
    PlugInDocumentModel reopened;
    QVERIFY(reopened.readFromPath(destination, TWBTaviPlugInType));
    QCOMPARE(reopened.bundleIdentifier(), QStringLiteral("com.example.tools"));
    QCOMPARE(reopened.commands()->size(), 1);
}

void TestPlugInModel::readOnlyMaterialIsCopiedWritable_data()
{
    // Chooses when the working copies are made: by the read itself, or in a separate step after it
    // through readLeavingCopies.
    QTest::addColumn<bool>("later");
    QTest::newRow("copies made by the read") << false;
    QTest::newRow("copies made after the read") << true;
}

void TestPlugInModel::readOnlyMaterialIsCopiedWritable()
{
    QFETCH(bool, later);
    // A template and a plug-in installed read-only, as a package puts them in /usr/share.
    QTemporaryDir folder(m_temp.filePath("read-only-XXXXXX"));
    const QString templateCopy = folder.filePath("Template.taviplugin");
    QVERIFY(FileCopy::copyTree(BundleFixtures::templatePath(), templateCopy));
    const QString installed = copyFixture("Sample.taviplugin", folder.path());
    const auto setModes = [](const QString &root, bool writable) {
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        // The paths are gathered before the first mode is changed, so the walk does not depend on
        // permissions that are being changed under it. The root is added by hand because the
        // iterator lists what is below it.
        QStringList paths { root };
        while (it.hasNext())
            paths.append(it.next());
        for (const QString &path : std::as_const(paths)) {
            const bool isFolder = QFileInfo(path).isDir() && !QFileInfo(path).isSymLink();
            ::chmod(QFile::encodeName(path).constData(),
                writable ? (isFolder ? 0755 : 0644) : (isFolder ? 0555 : 0444));
        }
    };
    setModes(templateCopy, false);
    setModes(installed, false);
    TWBSetTemplateBundlePath(templateCopy);
    // Removing entries needs write permission on their folder, so the modes must be restored
    // before the QTemporaryDir is destroyed. It is declared earlier, so its destructor runs after
    // this guard.
    const auto restore = qScopeGuard([&] {
        TWBSetTemplateBundlePath(BundleFixtures::templatePath());
        setModes(templateCopy, true);
        setModes(installed, true);
    });
    // Collects the paths whose owner write bit is off. Looking at the mode bits, and not trying to
    // write, gives the same answer when the tests run as root. Links are left out, as their own
    // mode does not count.
    const auto ownerCannotWrite = [](const QString &root) {
        QStringList found;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        QStringList paths { root };
        while (it.hasNext())
            paths.append(it.next());
        for (const QString &path : paths) {
            struct stat status;
            if (::lstat(QFile::encodeName(path).constData(), &status) == 0
                && !S_ISLNK(status.st_mode) && !(status.st_mode & S_IWUSR))
                found.append(path);
        }
        return found;
    };

    PlugInDocumentModel document;
    if (later) {
        const Result<PlugInWorkingCopies> copies
            = document.readLeavingCopies(installed, TWBTaviPlugInType);
        QVERIFY(copies);
        // The tree is complete before the files are: the four commands are known while their
        // folders are still to be made.
        QCOMPARE(TWBCommandUUIDs(document.commands()).size(), 4);
        QVERIFY(!QFileInfo::exists(working(kUUID1))); // nothing copied yet
        // Does the copying that the read left. Until this has run, the commands have no files to
        // edit or save.
        QVERIFY(copies->run());
    } else {
        QVERIFY(document.readFromPath(installed, TWBTaviPlugInType));
    }
    QCOMPARE(ownerCannotWrite(working(kUUID1)), QStringList());
    // The source script has no write bit. This write works because the working copy was given one.
    QVERIFY(writeFile(working(kUUID1) + "/upper.sh", "#!/bin/sh\ntr a-z A-Z\n"));

    const QString saved = folder.filePath("Mine.taviplugin");
    QVERIFY(document.saveToPath(saved));
    QCOMPARE(ownerCannotWrite(saved), QStringList());
    // The second save has to replace a bundle that began as read-only material, so its folders and
    // files must be writable as well.
    QVERIFY(document.saveToPath(saved)); // and again, over itself
    QCOMPARE(readFile(saved + "/Contents/Resources/" + kUUID1 + "/upper.sh"),
        QByteArray("#!/bin/sh\ntr a-z A-Z\n"));
    // The installed copies are as they were.
    QVERIFY(!ownerCannotWrite(installed).isEmpty());
    QVERIFY(!ownerCannotWrite(templateCopy).isEmpty());
}

void TestPlugInModel::saveFailureLeavesOldBundle_data()
{
    QTest::addColumn<int>("writerStep"); // -1: none
    // Steps and errors are paired by position: the error at index i is given for the step at index
    // i.
    QTest::addColumn<QList<int>>("safeSaveSteps");
    QTest::addColumn<QList<int>>("safeSaveErrors");
    QTest::addColumn<bool>("succeeds");
    using W = PlugInBundleWriter::Step;
    using S = SafeSave::Step;
    const QList<int> none;
    QTest::newRow("template copy") << int(W::CopyTemplate) << none << none << false;
    QTest::newRow("icon mask") << int(W::WriteIconMask) << none << none << false;
    QTest::newRow("command folders") << int(W::CopyCommandFolders) << none << none << false;
    QTest::newRow("Info.plist") << int(W::WriteInfoPlist) << none << none << false;
    QTest::newRow("staging folder")
        << -1 << QList<int> { int(S::MakeStagingFolder) } << QList<int> { ENOSPC } << false;
    // EIO from the exchange ends the save. The rows below use EINVAL instead, which makes SafeSave
    // turn to moving the old bundle aside and the new one into its place.
    QTest::newRow("exchange") << -1 << QList<int> { int(S::Exchange) } << QList<int> { EIO }
                              << false;
    QTest::newRow("fallback: old aside")
        << -1 << QList<int> { int(S::Exchange), int(S::MoveOldAside) } << QList<int> { EINVAL, EIO }
        << false;
    QTest::newRow("fallback: new into place")
        << -1 << QList<int> { int(S::Exchange), int(S::MoveNewIntoPlace) }
        << QList<int> { EINVAL, EIO } << false;
    // The exchange is not possible but both moves work, so the save succeeds by the other way.
    QTest::newRow("fallback works")
        << -1 << QList<int> { int(S::Exchange) } << QList<int> { EINVAL } << true;
}

void TestPlugInModel::saveFailureLeavesOldBundle()
{
    QFETCH(int, writerStep);
    QFETCH(QList<int>, safeSaveSteps);
    QFETCH(QList<int>, safeSaveErrors);
    QFETCH(bool, succeeds);
    QTemporaryDir folder(m_temp.filePath("faults-XXXXXX"));
    const QString destination = folder.filePath("Faulty.taviplugin");

    PlugInDocumentModel document;
    fillIdentity(document);
    document.setIconMaskFileName(QStringLiteral("mask.pdf"));
    document.setIconMaskPDFData(QByteArray("%PDF-1.4 first"));
    addCommand(document, "First");
    QVERIFY(document.saveToPath(destination));
    // The state of the first save, which must be found unchanged when the second one fails.
    const auto before = snapshot(destination);

    // Version, mask and tree all change, so a bundle that was partly replaced would differ from
    // the snapshot.
    document.setVersion(QStringLiteral("2.0"));
    document.setIconMaskPDFData(QByteArray("%PDF-1.4 second"));
    addCommand(document, "Second");
    // A hook gives an errno to make the step fail, or 0 to let it run. -1 matches no step.
    // Captured by value, because the hook stays set until cleanup, after the test's locals are
    // gone.
    PlugInBundleWriter::setFaultHook([writerStep](PlugInBundleWriter::Step step) {
        return int(step) == writerStep ? ENOSPC : 0;
    });
    SafeSave::setFaultHook([safeSaveSteps, safeSaveErrors](SafeSave::Step step) {
        // For the steps Exchange and MoveOldAside with EINVAL and EIO, Exchange is at index 0 and
        // gets EINVAL. A step that is not listed gives -1 and passes with 0.
        const qsizetype i = safeSaveSteps.indexOf(int(step));
        return i < 0 ? 0 : safeSaveErrors.at(i);
    });
    PlugInDocumentModel other;
    QSignalSpy otherRechecks(&other, &PlugInDocumentModel::commandTreeChanged);
    Error error;
    QString detail;
    QCOMPARE(succeeded(document.saveToPath(destination), error, detail), succeeds);
    // The re-check and the notification run whatever the write gave.
    QCOMPARE(otherRechecks.count(), 1);
    if (succeeds) {
        QCOMPARE(infoOf(destination)->string("CFBundleVersion"), QStringLiteral("2.0"));
    } else {
        QCOMPARE(error.domain(), TWBErrorDomain);
        QVERIFY2(error.localizedRecoverySuggestion().startsWith(
                     TWBLocalizedFormat("WriteToURLErrorMsg", "Faulty")),
            qPrintable(error.localizedRecoverySuggestion()));
        // The detail has to be there too, since the message that the user sees is made of the
        // general text and this cause.
        QVERIFY(!detail.isEmpty());
        QCOMPARE(snapshot(destination), before);
    }
    // No partial bundle or staging folder is left beside it.
    QCOMPARE(entriesBeside(destination), QStringList { "Faulty.taviplugin" });
}

void TestPlugInModel::saveAfterAnEditWritesTheEdit()
{
    QTemporaryDir folder(m_temp.filePath("again-XXXXXX"));
    const QString destination = folder.filePath("Again.taviplugin");
    const QString resources = destination + QStringLiteral("/Contents/Resources/");
    PlugInDocumentModel document;
    fillIdentity(document);
    const QString kept = addCommand(document, "Kept")->string(TaviScriptPlugInKeyUUID);
    const QString edited = addCommand(document, "Edited")->string(TaviScriptPlugInKeyUUID);
    writeFile(working(kept) + QStringLiteral("/Support Files/notes.txt"), "notes");
    // Comes after the last write to the working copies, because a later write would give a file a
    // fresh time again.
    backdate(workingFolder());
    QVERIFY(document.saveToPath(destination));
    // Nothing changed: the second save takes every folder over from the first.
    QVERIFY(document.saveToPath(destination));

    // A working copy edited in place after a save leaves the saved bundle as it was...
    QVERIFY(writeFile(working(edited) + QStringLiteral("/run.sh"), "#!/bin/sh\necho edited\n"));
    QCOMPARE(readFile(resources + edited + QStringLiteral("/run.sh")),
        QByteArray("#!/bin/sh\necho hi\n"));
    // ...and the next save writes the edit, with the rest as it was.
    QVERIFY(document.saveToPath(destination));
    QCOMPARE(readFile(resources + edited + QStringLiteral("/run.sh")),
        QByteArray("#!/bin/sh\necho edited\n"));
    for (const QString &uuid : { kept, edited })
        QCOMPARE(snapshot(resources + uuid), snapshot(working(uuid)));
    // Files may have a second name while a save takes them over; none may keep one once it is
    // done.
    QCOMPARE(filesWithOtherNames(destination), QStringList());
    // The same trial with the command that was taken over from save to save: its files must not be
    // shared with the working copy either.
    QVERIFY(writeFile(working(kept) + QStringLiteral("/run.sh"), "#!/bin/sh\necho later\n"));
    QCOMPARE(
        readFile(resources + kept + QStringLiteral("/run.sh")), QByteArray("#!/bin/sh\necho hi\n"));
    QCOMPARE(entriesBeside(destination), QStringList { "Again.taviplugin" });
}

void TestPlugInModel::saveCarriesEachChangeInsideAFolder_data()
{
    // A change to one entry of a folder whose other files are taken from the last save;
    // again, building on the staging folder the save before kept, as the workbench does.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("again");
    // Seven changes, each with and without a kept staging folder, make 14 rows.
    for (const bool again : { false, true }) {
        // Returns a pointer because the row object is streamed into afterwards; the rows below
        // dereference it.
        const auto row = [again](const char *name) {
            return &QTest::newRow(
                qPrintable(QStringLiteral("%1%2").arg(again ? "again: " : "", name)));
        };
        *row("rewritten at the same size") << QStringLiteral("rewrite") << again;
        *row("deep file rewritten") << QStringLiteral("deep") << again;
        *row("file added") << QStringLiteral("add") << again;
        *row("file removed") << QStringLiteral("remove") << again;
        *row("made executable") << QStringLiteral("mode") << again;
        *row("file turned into a link") << QStringLiteral("link") << again;
        *row("folder turned into a file") << QStringLiteral("folder to file") << again;
    }
}

void TestPlugInModel::saveCarriesEachChangeInsideAFolder()
{
    QFETCH(QString, change);
    QFETCH(bool, again);
    QTemporaryDir folder(m_temp.filePath("inside-XXXXXX"));
    const QString destination = folder.filePath("Inside.taviplugin");
    PlugInDocumentModel document;
    fillIdentity(document);
    const QString uuid = addCommand(document, "Edited")->string(TaviScriptPlugInKeyUUID);
    const QString support = working(uuid) + QStringLiteral("/Support Files");
    QVERIFY(writeFile(support + QStringLiteral("/notes.txt"), "notes"));
    QVERIFY(QDir().mkpath(support + QStringLiteral("/data")));
    QVERIFY(writeFile(support + QStringLiteral("/data/deep.txt"), "deep"));
    backdate(workingFolder());
    SafeSave::Leftover kept;
    // Hands over the kept version in the "again" rows and null in the others. The result is passed
    // on after trimming, so each caller can check it.
    const auto save = [&] {
        const Result<void> written = document.saveToPath(destination, again ? &kept : nullptr);
        kept.trim();
        return written;
    };
    QVERIFY(save());
    // The second save is the first to find a bundle in place, so from here on there are files from
    // an earlier save to take over.
    QVERIFY(save());
    // The command's folder in the kept version, which the next save moves into place.
    const auto inode = [](const QString &path) {
        struct stat status;
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    };
    // Without "again" nothing is kept, so there is no folder to look for and 0 stands for none.
    const ino_t keptFolder = again ? inode(kept.path()
                                 + QStringLiteral("/new/Inside.taviplugin/Contents/"
                                                  "Resources/")
                                 + uuid + QStringLiteral("/Support Files"))
                                   : 0;
    QVERIFY(!again || keptFolder != 0);

    const QByteArray notes = QFile::encodeName(support + QStringLiteral("/notes.txt"));
    if (change == QLatin1String("rewrite")) {
        // "NOTES" has five bytes like "notes", so the size does not show the change.
        QVERIFY(writeFile(support + QStringLiteral("/notes.txt"), "NOTES"));
    } else if (change == QLatin1String("deep")) {
        // The change is one folder further down. Support Files itself gets no new entry, so its
        // own modification time does not move.
        QVERIFY(writeFile(support + QStringLiteral("/data/deep.txt"), "DEEP"));
    } else if (change == QLatin1String("add")) {
        QVERIFY(writeFile(support + QStringLiteral("/new.txt"), "new"));
    } else if (change == QLatin1String("remove")) {
        QCOMPARE(::unlink(notes.constData()), 0);
    } else if (change == QLatin1String("mode")) {
        // Contents and modification time stay as they are; just the mode differs, so comparing
        // size and time would miss it.
        QCOMPARE(::chmod(notes.constData(), 0755), 0);
    } else if (change == QLatin1String("link")) {
        QCOMPARE(::unlink(notes.constData()), 0);
        // Seen from Support Files, the target is the command's own run.sh, so the link stays
        // inside the command and the save accepts it.
        QCOMPARE(::symlink("../run.sh", notes.constData()), 0);
    } else {
        // A file now has the name that was a folder in the last save, so the old folder cannot be
        // kept or merged into.
        QVERIFY(QDir(support + QStringLiteral("/data")).removeRecursively());
        QVERIFY(writeFile(support + QStringLiteral("/data"), "a file now"));
    }
    const QString saved = destination + QStringLiteral("/Contents/Resources/") + uuid;
    // Exact times, and links by the targets they hold (Exact would resolve them).
    const auto sameAsWorkingCopy = [&] {
        return snapshot(saved, SnapshotTimes::Left) == snapshot(working(uuid), SnapshotTimes::Left)
            && (change == QLatin1String("link")
                || snapshot(saved, SnapshotTimes::Exact)
                    == snapshot(working(uuid), SnapshotTimes::Exact));
    };
    QVERIFY(save());
    QVERIFY(sameAsWorkingCopy());
    if (again)
        QCOMPARE(inode(saved + QStringLiteral("/Support Files")), keptFolder);
    // The files' other names are the kept version's, gone with it.
    kept.remove();
    QCOMPARE(filesWithOtherNames(destination), QStringList());
    // The next save, with nothing changed, keeps it so.
    QVERIFY(save());
    QVERIFY(sameAsWorkingCopy());
    kept.remove();
    QCOMPARE(filesWithOtherNames(destination), QStringList());
}

void TestPlugInModel::keptVersionIsTrustedOnlyWhereItIsOurs_data()
{
    // What may have become of the kept version of a bundle whose folder others share.
    QTest::addColumn<QString>("change");
    // Each row spoils the kept version in one way between two saves; the third save then has to
    // decide what it may take from it.
    QTest::newRow("a link out in place of a folder") << QStringLiteral("link");
    QTest::newRow("a folder others may write to") << QStringLiteral("open");
    QTest::newRow("a file with a name elsewhere") << QStringLiteral("hard link");
}

void TestPlugInModel::keptVersionIsTrustedOnlyWhereItIsOurs()
{
    QFETCH(QString, change);
    QTemporaryDir folder(m_temp.filePath("trust-XXXXXX"));
    const QString destination = folder.filePath("Trust.taviplugin");
    PlugInDocumentModel document;
    fillIdentity(document);
    const QString uuid = addCommand(document, "Kept")->string(TaviScriptPlugInKeyUUID);
    const QString support = working(uuid) + QStringLiteral("/Support Files");
    QVERIFY(writeFile(support + QStringLiteral("/notes.txt"), "notes"));
    backdate(workingFolder());
    SafeSave::Leftover kept;
    QVERIFY(document.saveToPath(destination, &kept));
    // The second save replaces the bundle of the first and leaves a version in `kept`, which the
    // lines below tamper with.
    QVERIFY(document.saveToPath(destination, &kept));
    const QString keptSupport = kept.path()
        + QStringLiteral("/new/Trust.taviplugin/Contents/Resources/") + uuid
        + QStringLiteral("/Support Files");
    const QString outside = folder.filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    // Its text differs from the working copy's "notes", so the file shows whether the save wrote
    // through the link.
    QVERIFY(writeFile(outside + QStringLiteral("/notes.txt"), "outside"));
    struct stat status;
    if (change == QLatin1String("link")) {
        QVERIFY(QDir(keptSupport).removeRecursively());
        QVERIFY(QFile::link(outside, keptSupport));
    } else if (change == QLatin1String("open")) {
        QCOMPARE(::chmod(QFile::encodeName(keptSupport).constData(), 0777), 0);
    } else {
        // link() fails if the new name exists, so the outside file goes first. Its name then leads
        // to the kept version's file, which holds "notes".
        QVERIFY(QFile::remove(outside + QStringLiteral("/notes.txt")));
        QCOMPARE(::link(QFile::encodeName(keptSupport + QStringLiteral("/notes.txt")).constData(),
                     QFile::encodeName(outside + QStringLiteral("/notes.txt")).constData()),
            0);
    }
    // Held open: once removed it has no name left, whatever number a new one is given.
    const int keptFolder
        = ::open(QFile::encodeName(keptSupport).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // In the link row keptSupport is the link itself, and O_NOFOLLOW together with O_PATH opens
    // that link rather than the folder behind it.
    QVERIFY(keptFolder >= 0);

    QVERIFY(document.saveToPath(destination, &kept));
    const QString saved = destination + QStringLiteral("/Contents/Resources/") + uuid;
    QCOMPARE(snapshot(saved), snapshot(working(uuid)));
    QCOMPARE(
        ::lstat(QFile::encodeName(saved + QStringLiteral("/Support Files")).constData(), &status),
        0);
    // lstat does not follow links, so this also rules out that the link was moved into the saved
    // bundle.
    QVERIFY(S_ISDIR(status.st_mode));
    struct stat held;
    // Asks through the open descriptor, which works after the name is gone. A link count of 0 then
    // says that the object was removed from the disk.
    QCOMPARE(::fstat(keptFolder, &held), 0);
    ::close(keptFolder);
    // Made anew, not taken over; a folder of ours alone is taken over.
    if (change == QLatin1String("hard link"))
        QCOMPARE(held.st_ino, status.st_ino);
    else
        QCOMPARE(held.st_nlink, nlink_t(0));
    // Nothing outside was touched, and the saved files share nothing with it.
    QCOMPARE(readFile(outside + QStringLiteral("/notes.txt")),
        QByteArray(change == QLatin1String("hard link") ? "notes" : "outside"));
    // Written in place through the outside name. In the hard link row that name led to the kept
    // file, so the saved file must be a separate one to still read "notes".
    QVERIFY(writeFile(outside + QStringLiteral("/notes.txt"), "changed outside"));
    QCOMPARE(readFile(saved + QStringLiteral("/Support Files/notes.txt")), QByteArray("notes"));
    kept.remove();
    QCOMPARE(filesWithOtherNames(destination), QStringList());
    QCOMPARE(entriesBeside(destination), (QStringList { "Trust.taviplugin", "outside" }));
}

void TestPlugInModel::savedFilesShareNothingThatStays_data()
{
    // What stays after the save, beside the new bundle: its file edited in place.
    QTest::addColumn<QString>("stays");
    QTest::newRow("another name of the saved file") << QStringLiteral("backup");
    QTest::newRow("folders the old bundle linked to") << QStringLiteral("linked resources");
    QTest::newRow("the original of a Save As") << QStringLiteral("original");
}

void TestPlugInModel::savedFilesShareNothingThatStays()
{
    QFETCH(QString, stays);
    QTemporaryDir folder(m_temp.filePath("stays-XXXXXX"));
    const QString first = folder.filePath("First.taviplugin");
    const QString other = folder.filePath("Other.taviplugin");
    PlugInDocumentModel document;
    fillIdentity(document);
    const QString uuid = addCommand(document, "Kept")->string(TaviScriptPlugInKeyUUID);
    backdate(workingFolder());
    QVERIFY(document.saveToPath(first));
    const QString script = QStringLiteral("/Contents/Resources/%1/run.sh").arg(uuid);
    // Most rows save over the first bundle again; the Save As row points this at the other one.
    QString saved = first;
    QString stayingScript;
    if (stays == QLatin1String("backup")) {
        // The user keeps a second name of each saved file (a copy made with links).
        stayingScript = folder.filePath("backup.sh");
        // A hard link: both names lead to one inode, so a save that took this file over would
        // leave the new bundle sharing it with the backup.
        QCOMPARE(::link(QFile::encodeName(first + script).constData(),
                     QFile::encodeName(stayingScript).constData()),
            0);
        QVERIFY(document.saveToPath(first));
    } else if (stays == QLatin1String("linked resources")) {
        // The old bundle's command folders live elsewhere, reached through a link.
        const QString elsewhere = folder.filePath("elsewhere");
        // The files are moved out and reached through a link in the bundle. Replacing the bundle
        // replaces the link, while the files behind it stay where they are.
        QVERIFY(QDir().rename(first + QStringLiteral("/Contents/Resources"), elsewhere));
        QVERIFY(QFile::link(elsewhere, first + QStringLiteral("/Contents/Resources")));
        stayingScript = elsewhere + QStringLiteral("/%1/run.sh").arg(uuid);
        QVERIFY(document.saveToPath(first));
    } else {
        // Save As over a copy of the bundle: what it replaces goes, the original stays.
        QVERIFY(FileCopy::copyTree(first, other));
        stayingScript = first + script;
        // The document was last saved to First and now replaces Other. First stays, so the new
        // bundle may not share files with it.
        QVERIFY(document.saveToPath(other));
        saved = other;
    }
    QCOMPARE(readFile(saved + script), QByteArray("#!/bin/sh\necho hi\n"));
    // The edit goes into the inode that stays behind. The saved script is read before and after,
    // so a shared inode would show as a changed text.
    QVERIFY(writeFile(stayingScript, "#!/bin/sh\necho elsewhere\n"));
    QCOMPARE(readFile(saved + script), QByteArray("#!/bin/sh\necho hi\n"));
    QCOMPARE(filesWithOtherNames(saved), QStringList());
}

void TestPlugInModel::failedSaveTakingFoldersOverLeavesOldBundle_data()
{
    QTest::addColumn<int>("writerStep"); // -1: none
    QTest::addColumn<int>("safeSaveStep"); // -1: none
    // Info.plist fails while the new bundle is still being written and the exchange when it is
    // complete. In both cases files of the old bundle may have been taken over by then.
    QTest::newRow("Info.plist") << int(PlugInBundleWriter::Step::WriteInfoPlist) << -1;
    QTest::newRow("exchange") << -1 << int(SafeSave::Step::Exchange);
}

void TestPlugInModel::failedSaveTakingFoldersOverLeavesOldBundle()
{
    QFETCH(int, writerStep);
    QFETCH(int, safeSaveStep);
    QTemporaryDir folder(m_temp.filePath("halfway-XXXXXX"));
    const QString destination = folder.filePath("Halfway.taviplugin");
    PlugInDocumentModel document;
    fillIdentity(document);
    addCommand(document, "Kept");
    const QString edited = addCommand(document, "Edited")->string(TaviScriptPlugInKeyUUID);
    backdate(workingFolder());
    QVERIFY(document.saveToPath(destination));
    const auto before = snapshot(destination);

    // One command changes and the other does not, so the failing save has both kinds of work: a
    // file to write and a folder to take over.
    QVERIFY(writeFile(working(edited) + QStringLiteral("/run.sh"), "#!/bin/sh\necho edited\n"));
    PlugInBundleWriter::setFaultHook(
        [writerStep](PlugInBundleWriter::Step step) { return int(step) == writerStep ? EIO : 0; });
    SafeSave::setFaultHook(
        [safeSaveStep](SafeSave::Step step) { return int(step) == safeSaveStep ? EIO : 0; });
    const Result<void> saved = document.saveToPath(destination);
    QVERIFY(!saved);
    QVERIFY(!saved.error().isNull());
    // The old bundle has every file as it was, each with its one name again.
    QCOMPARE(snapshot(destination), before);
    // Taking a file over gives it a second name for a time. After the failure the extra names must
    // be gone along with the unfinished bundle.
    QCOMPARE(filesWithOtherNames(destination), QStringList());
    QCOMPARE(entriesBeside(destination), QStringList { "Halfway.taviplugin" });
}

void TestPlugInModel::interruptedSaveIsRecoveredOnOpen()
{
    QTemporaryDir folder(m_temp.filePath("recover-XXXXXX"));
    const QString destination = folder.filePath("Interrupted.taviplugin");
    {
        PlugInDocumentModel document;
        fillIdentity(document);
        // One command in the old bundle, so the reopened document can be checked for its tree as
        // well as its version.
        addCommand(document, "Kept");
        QVERIFY(document.saveToPath(destination));
        document.setVersion(QStringLiteral("2.0"));
        // The fallback stops with the old bundle aside and cannot put it back.
        SafeSave::setFaultHook([](SafeSave::Step step) {
            // EINVAL sends the save to the fallback. The old bundle is moved aside, the new one
            // fails to take its place and putting the old one back fails too, which is how a save
            // cut off in between would leave the disk.
            return step == SafeSave::Step::Exchange ? EINVAL
                : step == SafeSave::Step::MoveNewIntoPlace || step == SafeSave::Step::RestoreOld
                ? EIO
                : 0;
        });
        QVERIFY(!document.saveToPath(destination));
        // Cleared before the bundle is opened again, since the faults are meant for the save and
        // not for the recovery.
        SafeSave::setFaultHook({});
    }
    // Makes sure that the bundle is really missing from its place, so the read below has something
    // to recover.
    QVERIFY(!QFileInfo::exists(destination));
    PlugInDocumentModel reopened;
    QVERIFY(reopened.readFromPath(destination, TWBTaviPlugInType));
    // The old version comes back, not the 2.0 that was being saved, and the listing below shows
    // that the recovery leaves nothing aside.
    QCOMPARE(reopened.version(), QStringLiteral("1.0"));
    QCOMPARE(reopened.commands()->size(), 1);
    QCOMPARE(entriesBeside(destination), QStringList { "Interrupted.taviplugin" });
}

void TestPlugInModel::fileInTheWayFailsSave()
{
    QTemporaryDir folder(m_temp.filePath("inway-XXXXXX"));
    const QString destination = folder.filePath("InTheWay.taviplugin");
    PlugInDocumentModel document;
    fillIdentity(document);
    addCommand(document, "Command");
    QVERIFY(document.saveToPath(destination));
    const auto before = snapshot(destination);

    // The icon mask named like a folder of the template: its write fails, so the save does.
    document.setIconMaskFileName(QStringLiteral("Extras"));
    document.setIconMaskPDFData(QByteArray("%PDF-1.4"));
    Error error;
    QString detail;
    QVERIFY(!succeeded(document.saveToPath(destination), error, detail));
    QVERIFY2(detail.contains("Extras"), qPrintable(detail));
    QCOMPARE(snapshot(destination), before);

    // A working copy replaced by a link is not carried into the bundle.
    document.setIconMaskFileName(std::nullopt);
    const QString uuid = document.commands()->at(0).toDictionary()->string("uuid");
    QVERIFY(QDir(working(uuid)).removeRecursively());
    QVERIFY(QFile::link(folder.path(), working(uuid)));
    QVERIFY(!succeeded(document.saveToPath(destination), error, detail));
    QVERIFY2(detail.contains(uuid), qPrintable(detail));
    QCOMPARE(snapshot(destination), before);
    QCOMPARE(entriesBeside(destination), QStringList { "InTheWay.taviplugin" });
}

void TestPlugInModel::saveRechecksOtherDocuments()
{
    const QString installed = TaviPlugInsPath() + "/Installed.taviplugin";
    // Removes what an earlier run may have left, as an installed copy would turn the first round
    // of checks around.
    QDir(installed).removeRecursively();
    const QString shortcut = QStringLiteral("~^@q"); // no host menu item has it

    PlugInDocumentModel saved;
    fillIdentity(saved);
    // The shortcut is set on the record in the document's tree, so the save writes it into the
    // bundle.
    addCommand(saved, "Saved")->set("keyEquivalent", shortcut);
    PlugInDocumentModel other;
    const PlistDictionaryRef same = addCommand(other, "Same shortcut");
    same->set("keyEquivalent", shortcut);
    const PlistDictionaryRef different = addCommand(other, "Other shortcut");
    different->set("keyEquivalent", "~^@j");
    // The spies are connected after the commands are added, so they count what the saves cause and
    // nothing from the setup.
    QSignalSpy savedRedraws(&saved, &PlugInDocumentModel::commandTreeChanged);
    QSignalSpy otherRedraws(&other, &PlugInDocumentModel::commandTreeChanged);

    const QString path = m_temp.filePath("Recheck.taviplugin");
    QVERIFY(saved.saveToPath(path));
    QCOMPARE(otherRedraws.count(), 1);
    // The saved document has the same shortcut, but its plug-in is not installed at this point,
    // and being open in another document does not count as a conflict.
    QCOMPARE(same->value("keyEquivalentConflict"), PlistValue(false));
    QCOMPARE(different->value("keyEquivalentConflict"), PlistValue(false));
    // The saved document keeps its flags.
    QCOMPARE(savedRedraws.count(), 0);
    QVERIFY(!saved.commands()->at(0).toDictionary()->contains("keyEquivalentConflict"));

    // Once the plug-in is installed, the next save drops the installed list, so the other
    // document's re-check finds the installed copy's shortcut.
    QVERIFY(FileCopy::copyTree(path, installed));
    QVERIFY(saved.saveToPath(path));
    // Removed before the checks, so a failing one does not leave a plug-in installed for later
    // tests.
    QDir(installed).removeRecursively();
    QCOMPARE(otherRedraws.count(), 2);
    // Now the installed copy uses the shortcut. The command with the other shortcut stays without
    // a conflict, so the flag is set per command and not for the whole document.
    QCOMPARE(same->value("keyEquivalentConflict"), PlistValue(true));
    QCOMPARE(different->value("keyEquivalentConflict"), PlistValue(false));
}

void TestPlugInModel::readChecksShortcuts()
{
    PlugInDocumentModel document;
    QVERIFY(document.readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    QStringList unflagged;
    // A std::function because the lambda calls itself for the children of a submenu. A QVERIFY in
    // it leaves just the current call, not the test.
    std::function<void(const PlistArrayRef &)> visit = [&](const PlistArrayRef &records) {
        for (const PlistValue &value : *records) {
            const PlistDictionaryRef record = value.toDictionary();
            if (TWBIsSubmenu(record)) {
                QVERIFY(!record->contains("keyEquivalentConflict"));
                // A submenu has no flag of its own, but the commands in it need one, so the walk
                // goes on into its children.
                visit(record->value("children").toArray());
            } else if (!record->value("keyEquivalentConflict").isBoolean()) {
                unflagged.append(record->string("name"));
            }
        }
    };
    visit(document.commands());
    // Collecting the names and comparing them with an empty list makes a failure show which
    // commands were passed over.
    QCOMPARE(unflagged, QStringList());
}

// TextMate material comes through the import's own door, never the plug-in read.
void TestPlugInModel::textMateTypesAreNotReadByTheModel()
{
    PlugInDocumentModel document;
    // A bundle, a single command and a bare plist all get the ordinary load message for the base
    // name "Some".
    for (const QString &type : { TWBTMBundleType, TWBTMCommandType, TWBXMLPlistType }) {
        Error error;
        QVERIFY(!succeeded(document.readFromPath(m_temp.filePath("Some.tmbundle"), type), error));
        QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Some"), error));
    }
}

void TestPlugInModel::textMateReadTakesOverOnlyOnSuccess()
{
    PlugInDocumentModel document;
    const PlistDictionaryRef held = addCommand(document, "Held");
    const QString heldUUID = held->string("uuid");
    // The importer captures by reference, so changing this later turns the same importer from
    // failing to succeeding.
    bool succeed = false;
    QString importedUUID = QStringLiteral("TM-IMPORTED");
    const QString source = m_temp.filePath("Cmd.tmCommand");
    const auto importer = [&](const PlistArrayRef &commands) -> Result<void> {
        // The document's own folders are out of the way while the importer runs.
        if (QFileInfo::exists(working(heldUUID)))
            return Error("test", 1, "the held folder is in the way");
        // The folder and the record are made before the told failure, so the first run leaves work
        // half done that the document has to undo.
        QDir().mkpath(working(importedUUID) + "/Support Files");
        commands->append(command("Imported", importedUUID, "script"));
        if (!succeed)
            return Error("test", 2, "told to fail");
        return {};
    };
    Error error;
    QVERIFY(!succeeded(document.readCommandsFrom(source, importer), error));
    QCOMPARE(error.localizedRecoverySuggestion(), withCause(loadMessage("Cmd"), error));
    QCOMPARE(document.commands()->size(), 1);
    // The held command returns as the same record object, and its folder is back under its uuid,
    // while the importer's folder is gone.
    QVERIFY(document.commands()->at(0).toDictionary() == held);
    QCOMPARE(workingEntries(), QStringList { heldUUID });

    succeed = true;
    // The same importer now succeeds, so the imported command replaces the held one: the old
    // record and its folder both go.
    QVERIFY(document.readCommandsFrom(source, importer));
    QCOMPARE(document.commands()->size(), 1);
    QCOMPARE(document.commands()->at(0).toDictionary()->string("uuid"), importedUUID);
    QCOMPARE(workingEntries(), QStringList { importedUUID });
}

void TestPlugInModel::destroyingRemovesFolders()
{
    // Held by a pointer so that the document can be destroyed in the middle of the test and the
    // folders looked at afterwards.
    auto document = std::make_unique<PlugInDocumentModel>();
    QVERIFY(document->readFromPath(fixturePath("Sample.taviplugin"), TWBTaviPlugInType));
    QCOMPARE(PlugInDocumentModel::openDocuments(), QList<PlugInDocumentModel *> { document.get() });
    QCOMPARE(workingEntries().size(), 4);
    document.reset();
    // The destructor removes the working folders and takes the document off the list of open ones,
    // which is what cleanup relies on after each test.
    QCOMPARE(workingEntries(), QStringList());
    QVERIFY(PlugInDocumentModel::openDocuments().isEmpty());
}

// Runs the tests with a QCoreApplication, so no display or platform plug-in is needed. A test that
// used widgets would need another main macro.
QTEST_GUILESS_MAIN(TestPlugInModel)
#include "tst_model.moc"
