#include "BinaryPlist.h"
#include "BundleFixtures.h"
#include "FuzzTargets.h"
#include "ResultCheck.h"
#include "ToolRun.h"

#include "Plist.h"
#include "PlugInDocumentModel.h"
#include "TWBDocumentTypes.h"
#include "TaviScriptPlugInKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>

// Hostile input must give a clear error, never a crash, a hang or a write outside the
// places a read or a save may write to.
// Where a case builds: `bundle` (the hostile bundle) and `outside` (what links point at,
// which must stay as it was: a plug-in's Info.plist, a secret file and a folder).
struct HostileCase
{
    QString bundle;
    QString outside;
    QString contents() const { return bundle + QStringLiteral("/Contents"); }
    QString resources() const { return contents() + QStringLiteral("/Resources"); }
    QString command(const QString &uuid = QStringLiteral("GOOD")) const
    {
        return resources() + QLatin1Char('/') + uuid;
    }
};

// Builds one hostile case; paths it makes unreadable go to *locked, to be given back.
using HostileMaker = std::function<bool(const HostileCase &, QStringList *locked)>;
Q_DECLARE_METATYPE(HostileMaker)

namespace {

// The superuser reads any file whatever its mode. Giving up the two capabilities that
// allow it (for this process and what it starts) makes unreadable files unreadable.
bool dropPermissionOverride()
{
    if (::geteuid() != 0)
        return true;
    for (int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH }) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    }
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH }) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
        data[capability / 32].permitted &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

using BundleFixtures::writeFile;

// Anything written, created, removed or touched below root shows.
QMap<QString, QString> snapshot(const QString &root)
{
    return BundleFixtures::snapshot(root, BundleFixtures::SnapshotTimes::Exact);
}

QByteArray infoPlist(const QList<PlistValue> &commands, const QString &iconMask = {})
{
    auto info = PlistDictionary::create();
    info->set(TaviPrincipalClassKey, TaviScriptPlugInPrincipalClass);
    info->set(TaviPlugInAuthor, "Mallory");
    info->set(TaviPlugInDescription, "Hostile");
    info->set(TaviBundleIdentifierKey, "com.example.hostile");
    info->set(TaviBundleVersionKey, "1.0");
    if (!iconMask.isEmpty())
        info->set(QStringLiteral("TaviIconMaskFile"), iconMask);
    info->set(TaviScriptPlugInKeyCommands, PlistArray::create(commands));
    return Plist::toXml(PlistValue(info)).valueOr(QByteArray());
}

PlistValue commandRecord(const QString &uuid, const QString &script = QStringLiteral("run.sh"),
    const QString &name = QStringLiteral("Command"))
{
    auto record = PlistDictionary::create();
    record->set(TaviScriptPlugInKeyName, name);
    record->set(TaviScriptPlugInKeyUUID, uuid);
    record->set(TaviScriptPlugInKeyScript, script);
    return PlistValue(record);
}

// The usual bundle: one command "GOOD" with its script and support folder.
bool makePlain(const HostileCase &c, const QList<PlistValue> &commands = { commandRecord("GOOD") })
{
    return QDir().mkpath(c.command() + QStringLiteral("/Support Files"))
        && writeFile(c.command() + QStringLiteral("/run.sh"), "#!/bin/sh\n")
        && writeFile(c.contents() + QStringLiteral("/Info.plist"), infoPlist(commands));
}

bool replaceWithLink(const QString &path, const QString &target)
{
    QDir(path).removeRecursively();
    QFile::remove(path);
    return QFile::link(target, path);
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fuzzFindingsReplay_data();
    void fuzzFindingsReplay();
    void plistNesting_data();
    void plistNesting();
    void binaryTable_data();
    void binaryTable();
    void binaryMemoryBudget_data();
    void binaryMemoryBudget();
    void readersStayWithinTheirBound_data();
    void readersStayWithinTheirBound();
    void hostileBundles_data();
    void hostileBundles();
    void cleanupTestCase();

private:
    QTemporaryDir m_temp;
    bool m_permissionsHold = false; // whether a mode of 000 keeps this process out
    QStringList m_lockedPaths; // given back their modes at the end
};

namespace {

const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
const QByteArray kXmlTail = "</plist>\n";

QByteArray xmlNested(const QByteArray &open, const QByteArray &close, int depth)
{
    return kXmlHead + open.repeated(depth) + close.repeated(depth) + kXmlTail;
}

// A chain of `length` arrays whose last holds nothing: its first index is the chain's top.
int addChain(BinaryPlist &plist, int length)
{
    const int first = plist.addEmptyArray();
    for (int i = 1; i < length; ++i)
        plist.addEmptyArray();
    for (int i = 0; i < length - 1; ++i)
        plist.setArray(first + i, { first + i + 1 });
    return first;
}

} // namespace

void TestHostile::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QVERIFY(FuzzTargets::setUp(m_temp.filePath("fuzz")));
    if (dropPermissionOverride()) {
        // Whether it worked: a file of mode 000 must not open.
        const QString probe = m_temp.filePath("probe");
        QFile file(probe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::setPermissions(probe, QFile::Permissions()));
        m_permissionsHold = !QFile(probe).open(QIODevice::ReadOnly);
        QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void TestHostile::fuzzFindingsReplay_data()
{
    // Every input a fuzz target once crashed on or took far too much memory for, under the
    // target's name.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const QDir fixtures(QStringLiteral(TWB_RELIABILITY_FIXTURES "/fuzz"));
    for (const QString &target : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(fixtures.filePath(target));
        for (const QString &name : folder.entryList(QDir::Files))
            QTest::newRow(qPrintable(target + QLatin1Char('/') + name))
                << target << folder.filePath(name);
    }
}

void TestHostile::fuzzFindingsReplay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (target == QLatin1String("plist"))
        FuzzTargets::plistReader(data);
    else if (target == QLatin1String("bundle"))
        FuzzTargets::bundleReader(data);
    else if (target == QLatin1String("textmate"))
        FuzzTargets::textMateCommand(data);
    else
        QFAIL("no such fuzz target");
    // Whatever the input made of the working folder went with the document.
    // (Hidden entries are the instance's own lock.)
    QCOMPARE(
        QDir(vl_chewableItemsFolderCreate()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
}

void TestHostile::plistNesting_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error"); // empty: reads

    QTest::newRow("binary 512 deep") << BinaryPlist::nestedArrays(512) << QString();
    QTest::newRow("binary 513 deep") << BinaryPlist::nestedArrays(513) << "nested too deeply";
    // Deep enough to overflow the parser's stack if it ever saw it.
    QTest::newRow("binary 200000 deep") << BinaryPlist::nestedArrays(200000) << "nested too deeply";
    {
        // One chain of 300 reached from the top and again from 250 levels down: the
        // second path is 551 deep though each object is measured once.
        BinaryPlist plist;
        const int top = plist.addEmptyArray();
        const int shared = addChain(plist, 300);
        const int spine = addChain(plist, 250);
        plist.setArray(top, { shared, spine });
        plist.setArray(spine + 249, { shared });
        QTest::newRow("binary shared chain reached deep") << plist.data(top) << "nested too deeply";
    }
    {
        // A lattice: each array holds the next one twice. The parser gives every reference
        // a node of its own: 400 levels would be 2^400 nodes. Ten levels are fine.
        const auto lattice = [](int levels) {
            BinaryPlist plist;
            const int first = addChain(plist, levels);
            for (int i = 0; i < levels - 1; ++i)
                plist.setArray(first + i, { first + i + 1, first + i + 1 });
            return plist.data(first);
        };
        QTest::newRow("binary lattice of 400") << lattice(400) << "repeats its contents";
        QTest::newRow("binary lattice of 10") << lattice(10) << QString();
    }
    {
        // Writers share equal strings: one key in every one of 5,000 records.
        BinaryPlist plist;
        const int top = plist.addEmptyArray();
        const int key = plist.addString("name");
        QList<int> records;
        for (int i = 0; i < 5000; ++i)
            records.append(plist.addDictionary({ key }, { key }));
        plist.setArray(top, records);
        QTest::newRow("binary shared key") << plist.data(top) << QString();
    }

    QTest::newRow("xml 513 deep") << xmlNested("<array>", "</array>", 513) << "nested too deeply";
    // Closing tags inside comments and the "<?>" instruction are no levels to the parser;
    // the depth count must not take them as such.
    QTest::newRow("xml closings hidden in comments")
        << xmlNested("<array><!-- </array></array> -->", "</array>", 200000) << "nested too deeply";
    QTest::newRow("xml nesting hidden after <?>")
        << kXmlHead + "<array><?>" + QByteArray("<array>").repeated(200000) + "?>"
            + QByteArray("</array>").repeated(200000) + "</array>" + kXmlTail
        << "nested too deeply";
    QTest::newRow("xml closings hidden in attributes")
        << xmlNested("<array a=\"</array>\">", "</array>", 200000) << "nested too deeply";
    QTest::newRow("xml closings hidden in declarations")
        << xmlNested("<array><!DOCTYPE a [</array>]>", "</array>", 200000) << "nested too deeply";
    QTest::newRow("xml empty form faked in an attribute")
        << xmlNested("<array a=\"/>\">", "</array>", 200000) << "nested too deeply";
    // The count errs towards depth: tags inside comments and CDATA count as levels, so
    // a few hundred of them there are fine, and more are refused.
    QTest::newRow("xml tags in a comment, within the limit")
        << kXmlHead + "<array><!--" + QByteArray("<array>").repeated(400) + "--></array>" + kXmlTail
        << QString();
    QTest::newRow("xml tags in CDATA, within the limit") << kXmlHead + "<string><![CDATA["
            + QByteArray("<dict>").repeated(400) + "]]></string>"
            + kXmlTail << QString();
    QTest::newRow("xml tags in a comment, past the limit") << kXmlHead + "<array><!--"
            + QByteArray("<array>").repeated(1000) + "--></array>"
            + kXmlTail << "nested too deeply";
    QTest::newRow("xml with declaration, attributes and empty forms")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
           "\"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
           "\n<plist version=\"1.0\"><dict><key>a</key><array>"
            + QByteArray("<array><dict/><array/></array>").repeated(2000) + "</array></dict>"
            + kXmlTail
        << QString();
}

void TestHostile::plistNesting()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QString reason;
    const Result<PlistValue> value = kept(Plist::readData(data), reason);
    if (error.isEmpty()) {
        QVERIFY2(value, qPrintable(reason));
    } else {
        QVERIFY(!value);
        QVERIFY2(reason.contains(error), qPrintable(reason));
    }
}

void TestHostile::binaryTable_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("items"); // of the top array or dictionary; -1: refused

    {
        BinaryPlist plist;
        plist.addArray({ 1 });
        plist.addArray({ 0 });
        QTest::newRow("arrays holding each other") << plist.data() << -1;
    }
    {
        BinaryPlist plist;
        const int key = plist.addString("self");
        plist.addDictionary({ key }, { 1 });
        QTest::newRow("dictionary holding itself") << plist.data(1) << -1;
    }
    {
        BinaryPlist plist;
        plist.addArray({ 7 });
        QTest::newRow("reference past the table") << plist.data() << -1;
    }
    {
        BinaryPlist plist;
        plist.addEmptyArray();
        QTest::newRow("top object past the table") << plist.data(3) << -1;
    }
    {
        BinaryPlist plist;
        plist.addEmptyArray();
        QByteArray data = plist.data();
        data.chop(8);
        data += QByteArray::fromHex("7fffffffffffff00"); // the table's offset: far away
        QTest::newRow("table offset out of the file") << data << -1;
    }
    // Keys and values holding a NUL: test_plist's exactValues.
    {
        BinaryPlist plist;
        QList<int> items;
        for (int i = 0; i < 20; ++i)
            items.append(i + 1);
        plist.addArray(items);
        for (int i = 0; i < 20; ++i)
            plist.addInteger(quint32(i));
        QTest::newRow("long count after the marker") << plist.data() << 20;
    }
    {
        BinaryPlist plist;
        const int a = plist.addString("a"), b = plist.addString("b");
        const int one = plist.addInteger(1), empty = plist.addEmptyArray();
        const int top = plist.addDictionary({ a, b }, { one, empty });
        QTest::newRow("dictionary") << plist.data(top) << 2;
    }
}

void TestHostile::binaryTable()
{
    QFETCH(QByteArray, data);
    QFETCH(int, items);
    QString reason;
    const Result<PlistValue> value = kept(Plist::readData(data), reason);
    if (items < 0) {
        QVERIFY(!value);
        QVERIFY2(reason.contains("not a valid property list"), qPrintable(reason));
        return;
    }
    QVERIFY2(value, qPrintable(reason));
    QCOMPARE(value->isArray() ? value->toArray()->size() : value->toDictionary()->size(),
        qsizetype(items));
}

void TestHostile::binaryMemoryBudget_data()
{
    // A binary list of references to one tiny object, each a value of its own once read:
    // refused unread where the values would take far more memory than the list's size,
    // read exactly below that.
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<int>("references");
    QTest::addColumn<bool>("read");

    const QByteArray yes("\x09"), uid("\x80\x07"),
        string("\x53"
               "abc");
    QTest::newRow("8 million references to true") << yes << 8'000'000 << false;
    QTest::newRow("2 million references to true") << yes << 2'000'000 << false;
    QTest::newRow("1 million references to true") << yes << 1'000'000 << false;
    QTest::newRow("8 million references to an integer")
        << QByteArray("\x10\x07") << 8'000'000 << false;
    QTest::newRow("8 million references to a string") << string << 8'000'000 << false;
    QTest::newRow("200,000 references to a UID") << uid << 200'000 << false;
    QTest::newRow("50,000 references to a UID") << uid << 50'000 << false;
    QTest::newRow("8 million references to an empty dictionary")
        << QByteArray("\xD0") << 8'000'000 << false;
    QTest::newRow("8 million references to an empty array")
        << QByteArray("\xA0") << 8'000'000 << false;
    QTest::newRow("100,000 references to true") << yes << 100'000 << true;
    QTest::newRow("100,000 references to a string") << string << 100'000 << true;
    QTest::newRow("20,000 references to a UID") << uid << 20'000 << true;
    QTest::newRow("30,000 references to a UID") << uid << 30'000 << true;
    QTest::newRow("500,000 references to true") << yes << 500'000 << true;
}

void TestHostile::binaryMemoryBudget()
{
    QFETCH(QByteArray, object);
    QFETCH(int, references);
    QFETCH(bool, read);
    const QString path = m_temp.filePath(QStringLiteral("References.bplist"));
    QVERIFY(BundleFixtures::writeFile(path, BinaryPlist::referencesToOne(object, references)));
    QString reason;
    const Result<PlistValue> value = kept(Plist::readFile(path), reason);
    if (!read) {
        QVERIFY(!value);
        QVERIFY2(reason.startsWith(path + QLatin1String(": "))
                && reason.contains("too many values for its size"),
            qPrintable(reason));
        return;
    }
    QVERIFY2(value, qPrintable(reason));
    const PlistArrayRef items = value->toArray();
    QCOMPARE(items->size(), qsizetype(references));
    const PlistValue expected = object == "\x09" ? PlistValue(true)
        : object.startsWith('S')
        ? PlistValue("abc")
        : PlistValue(PlistDictionary::create({ { QStringLiteral("CF$UID"), 7 } }));
    QCOMPARE(items->at(0), expected);
    QCOMPARE(items->at(references - 1), expected);
    // Each holder has a value of its own: a UID's dictionary is not shared.
    QVERIFY(!items->at(0).isSameReference(items->at(1)));
}

namespace {

// A plug-in of `count` commands shaped as the editor writes them: each record's name,
// identifier and script its own, the other values the same in every record.
PlistValue plugInOfCommands(int count)
{
    QList<PlistValue> commands;
    for (int i = 0; i < count; ++i) {
        commands.append(PlistDictionary::create(
            { { TaviScriptPlugInKeyName, QStringLiteral("Command %1").arg(i) },
                { TaviScriptPlugInKeyUUID,
                    QStringLiteral("0BE%1-0000-4000-8000-000000000000")
                        .arg(i, 5, 10, QLatin1Char('0')) },
                { TaviScriptPlugInKeyScript, QStringLiteral("command%1.sh").arg(i) },
                { QStringLiteral("input"), QStringLiteral("selection") },
                { QStringLiteral("fallbackInput"), QStringLiteral("line") },
                { QStringLiteral("output"), QStringLiteral("replaceSelectedText") },
                { QStringLiteral("keyEquivalent"), QString() },
                { QStringLiteral("preprocess"), QStringLiteral("none") },
                { QStringLiteral("postprocess"), QStringLiteral("none") } }));
    }
    auto info = PlistDictionary::create({ { TaviPrincipalClassKey, TaviScriptPlugInPrincipalClass },
        { TaviBundleIdentifierKey, "com.example.many" }, { TaviBundleVersionKey, "1.0" } });
    info->set(TaviScriptPlugInKeyCommands, PlistArray::create(commands));
    return info;
}

// As many copies of `element` as fill `size` bytes of an XML array.
qsizetype xmlArrayCount(const QByteArray &element, qsizetype size)
{
    return (size - kXmlHead.size() - kXmlTail.size() - 15) / element.size();
}
QByteArray xmlArrayOf(const QByteArray &element, qsizetype size)
{
    return kXmlHead + "<array>" + element.repeated(xmlArrayCount(element, size)) + "</array>"
        + kXmlTail;
}

} // namespace

void TestHostile::readersStayWithinTheirBound_data()
{
    // What a list's values take is bounded by a few times its size in XML (four times plus
    // 4 MiB) and by eight times plus 4 MiB in binary, whose one-byte references no tree can
    // hold in less; real plug-ins stay well within both, lists that would pass them are
    // refused, naming the file. `items` is the length of the top array read (-1: a
    // plug-in, compared whole).
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<qsizetype>("items");
    QTest::addColumn<QString>("refusal");
    const QString tooMany = QStringLiteral("too many values for its size");

    const QByteArray plugIn = Plist::toXml(plugInOfCommands(2000)).valueOr(QByteArray());
    QTest::newRow("xml plug-in of 2,000 commands") << plugIn << qsizetype(-1) << QString();
    QTest::newRow("binary plug-in of 2,000 commands")
        << BinaryPlist::fromXml(plugIn) << qsizetype(-1) << QString();
    const auto xmlRow
        = [&](const char *name, const QByteArray &element, qsizetype size, bool read) {
              QTest::newRow(name) << xmlArrayOf(element, size) << xmlArrayCount(element, size)
                                  << (read ? QString() : tooMany);
          };
    xmlRow("xml, 8 MiB of true", "<true/>", Plist::kMaximumSize, true);
    xmlRow("xml, 8 MiB of empty strings", "<string/>", Plist::kMaximumSize, true);
    xmlRow("xml, 8 MiB of empty arrays", "<array/>", Plist::kMaximumSize, false);
    xmlRow("xml, 8 MiB of empty dictionaries", "<dict/>", Plist::kMaximumSize, false);
    xmlRow("xml, 10,000 empty arrays", "<array/>", 80'000, true);
    xmlRow("xml, 4 MiB of records of empty containers",
        "<dict><key>a</key><array/><key>b</key><dict/></dict>", 4 * 1024 * 1024, false);
    xmlRow("xml, 4 MiB of nested arrays",
        QByteArray("<array>").repeated(20) + "<true/>" + QByteArray("</array>").repeated(20),
        4 * 1024 * 1024, false);
    const auto referencesToContainer = [](int count, bool record) {
        BinaryPlist plist;
        const int top = plist.addEmptyArray();
        const int yes = plist.addObject("\x09");
        int shared = 0;
        if (record) {
            QList<int> keys;
            for (const char *key : { "a", "b", "c", "d", "e", "f", "g", "h", "i" })
                keys.append(plist.addString(key));
            shared = plist.addDictionary(keys, QList<int>(keys.size(), yes));
        } else {
            shared = plist.addArray({ yes });
        }
        plist.setArray(top, QList<int>(count, shared));
        return plist.data(top);
    };
    QTest::newRow("binary, 1 million references to an array of true")
        << referencesToContainer(1'000'000, false) << qsizetype(0) << tooMany;
    QTest::newRow("binary, 20,000 references to an array of true")
        << referencesToContainer(20'000, false) << qsizetype(20'000) << QString();
    // A record shared by many holders is refused for that before its memory counts.
    QTest::newRow("binary, 100,000 references to one record") << referencesToContainer(
        100'000, true) << qsizetype(0) << QStringLiteral("repeats its contents too often");
    QTest::newRow("binary, 500 references to one record")
        << referencesToContainer(500, true) << qsizetype(500) << QString();
}

void TestHostile::readersStayWithinTheirBound()
{
    QFETCH(QByteArray, list);
    QFETCH(qsizetype, items);
    QFETCH(QString, refusal);
    QVERIFY(!list.isEmpty() && list.size() <= Plist::kMaximumSize);
    const QString path = m_temp.filePath(QStringLiteral("Bounded.plist"));
    QVERIFY(BundleFixtures::writeFile(path, list));
    QString reason;
    const Result<PlistValue> value = kept(Plist::readFile(path), reason);
    if (!refusal.isEmpty()) {
        QVERIFY(!value);
        QVERIFY2(reason.startsWith(path + QLatin1String(": ")) && reason.contains(refusal),
            qPrintable(reason));
        return;
    }
    QVERIFY2(value, qPrintable(reason));
    if (items < 0) {
        QCOMPARE(*value, plugInOfCommands(2000));
        return;
    }
    const PlistArrayRef array = value->toArray();
    QVERIFY(array);
    QCOMPARE(array->size(), items);
    // Every holder has a value of its own.
    if (items > 1 && array->at(0).isArray())
        QVERIFY(!array->at(0).isSameReference(array->at(1)));
}

void TestHostile::hostileBundles_data()
{
    QTest::addColumn<HostileMaker>("make");
    QTest::addColumn<bool>("opens"); // the workbench opens it (and then saves it)
    QTest::addColumn<QString>("detail"); // in the refusal's detail
    QTest::addColumn<bool>("needsModes"); // only where a mode of 000 keeps us out

    const auto plainWith = [](const std::function<bool(const HostileCase &)> &change) {
        return HostileMaker(
            [change](const HostileCase &c, QStringList *) { return makePlain(c) && change(c); });
    };
    const auto infoWith = [](const QList<PlistValue> &commands, const QString &icon = {}) {
        return HostileMaker([commands, icon](const HostileCase &c, QStringList *) {
            return makePlain(c)
                && writeFile(c.contents() + "/Info.plist", infoPlist(commands, icon));
        });
    };
    const auto locked = [](const std::function<QString(const HostileCase &)> &path) {
        return HostileMaker([path](const HostileCase &c, QStringList *lockedPaths) {
            const QString target = path(c);
            lockedPaths->append(target);
            return makePlain(c) && ::chmod(QFile::encodeName(target).constData(), 0) == 0;
        });
    };

    // Links pointing out of the bundle are refused, as the bundle's parts, as the command
    // folder itself and inside a command folder (copied as links, they would have the
    // user's editor write through to their targets). Links that stay inside the command's
    // folder are copied as links.
    QTest::newRow("Info.plist links out") << plainWith([](const HostileCase &c) {
        return replaceWithLink(c.contents() + "/Info.plist", c.outside + "/Info.plist");
    }) << false << "a link" << false;
    QTest::newRow("Contents links out") << plainWith([](const HostileCase &c) {
        return replaceWithLink(c.contents(), c.outside + "/Contents");
    }) << false << "a link" << false;
    QTest::newRow("Resources links out") << plainWith([](const HostileCase &c) {
        return replaceWithLink(c.resources(), c.outside + "/Contents/Resources");
    }) << false << "a link" << false;
    QTest::newRow("command folder links out") << plainWith([](const HostileCase &c) {
        return replaceWithLink(c.command(), c.outside + "/folder");
    }) << false << "not a folder" << false;
    QTest::newRow("script links out") << plainWith([](const HostileCase &c) {
        return replaceWithLink(c.command() + "/run.sh", c.outside + "/secret.txt");
    }) << false << "run.sh (a link to" << false;
    QTest::newRow("support folder links out") << plainWith([](const HostileCase &c) {
        return replaceWithLink(c.command() + "/Support Files", c.outside + "/folder");
    }) << false << "Support Files (a link to" << false;
    QTest::newRow("relative link climbing out") << plainWith([](const HostileCase &c) {
        return QFile::link("../../../../outside/secret.txt", c.command() + "/Support Files/climb");
    }) << false << "climb (a link to ../../../../outside/secret.txt)"
                                                << false;
    QTest::newRow("link out through another link") << plainWith([](const HostileCase &c) {
        return QFile::link("../..", c.command() + "/Support Files/up")
            && QFile::link("Support Files/up/../../../outside/secret.txt", c.command() + "/via");
    }) << false << "point out of their command's folder"
                                                   << false;
    QTest::newRow("links within the command folder") << plainWith([](const HostileCase &c) {
        return QFile::link("../run.sh", c.command() + "/Support Files/the script")
            && QFile::link("Support Files", c.command() + "/support");
    }) << true << "" << false;
    QTest::newRow("link to itself") << plainWith([](const HostileCase &c) {
        return QFile::link("loop", c.command() + "/Support Files/loop");
    }) << true << "" << false;

    // Names with "..".
    QTest::newRow("uuid ..") << infoWith({ commandRecord("..") }) << false << "Info.plist" << false;
    QTest::newRow("uuid leading out")
        << infoWith({ commandRecord("../../../outside/folder") }) << false << "Info.plist" << false;
    QTest::newRow("script leading out")
        << infoWith({ commandRecord("GOOD", "../../../../outside/secret.txt") }) << false
        << "Info.plist" << false;
    QTest::newRow("icon mask leading out")
        << infoWith({ commandRecord("GOOD") }, "../../../outside/secret.txt") << false << ""
        << false;
    QTest::newRow("command named with ..")
        << infoWith({ commandRecord("GOOD", "run.sh", "../../outside/secret.txt") }) << true << ""
        << false;

    // Sizes and kinds of file that are not what they should be.
    QTest::newRow("enormous Info.plist") << plainWith([](const HostileCase &c) {
        // Sparse: 300 MB on paper, nothing on disk.
        QFile file(c.contents() + "/Info.plist");
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.resize(300LL * 1024 * 1024);
    }) << false << "too large" << false;
    QTest::newRow("Resources is a file") << plainWith([](const HostileCase &c) {
        return QDir(c.resources()).removeRecursively()
            && writeFile(c.resources(), "not a folder\n");
    }) << false << "" << false;
    QTest::newRow("command folder is a file") << plainWith([](const HostileCase &c) {
        return QDir(c.command()).removeRecursively() && writeFile(c.command(), "not a folder\n");
    }) << false << "not a folder" << false;
    QTest::newRow("FIFO as Info.plist") << plainWith([](const HostileCase &c) {
        const QString path = c.contents() + "/Info.plist";
        return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }) << false << "not a regular file" << false;
    // Refused by name, never opened on the way, and never left out of a copy in silence.
    QTest::newRow("FIFO as script") << plainWith([](const HostileCase &c) {
        const QString path = c.command() + "/run.sh";
        return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }) << false << "run.sh: a named pipe"
                                    << false;
    QTest::newRow("FIFO as support file") << plainWith([](const HostileCase &c) {
        const QString path = c.command() + "/Support Files/pipe";
        return QDir().mkpath(c.command() + "/Support Files")
            && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }) << false << "Support Files/pipe: a named pipe"
                                          << false;

    // Unreadable files and folders.
    QTest::newRow("unreadable Info.plist")
        << locked([](const HostileCase &c) { return c.contents() + "/Info.plist"; }) << false
        << "Info.plist" << true;
    QTest::newRow("unreadable command folder")
        << locked([](const HostileCase &c) { return c.command(); }) << false << "GOOD" << true;
    QTest::newRow("unreadable script")
        << locked([](const HostileCase &c) { return c.command() + "/run.sh"; }) << false << "run.sh"
        << true;
}

void TestHostile::hostileBundles()
{
    QFETCH(HostileMaker, make);
    QFETCH(bool, opens);
    QFETCH(QString, detail);
    QFETCH(bool, needsModes);
    if (needsModes && !m_permissionsHold)
        QSKIP("this process reads files whatever their mode");

    const QString root = m_temp.filePath(QStringLiteral("hostile/") + QTest::currentDataTag());
    HostileCase c { root + QStringLiteral("/Hostile.taviplugin"),
        root + QStringLiteral("/outside") };
    // Outside: a readable plug-in's parts, a secret and a folder, for links to reach.
    QVERIFY(QDir().mkpath(c.outside + QStringLiteral("/folder")));
    QVERIFY(QDir().mkpath(c.outside + QStringLiteral("/Contents/Resources/GOOD/Support Files")));
    QVERIFY(writeFile(c.outside + QStringLiteral("/secret.txt"), "secret\n"));
    const QByteArray outsideInfo = infoPlist({ commandRecord("GOOD") });
    QVERIFY(writeFile(c.outside + QStringLiteral("/Info.plist"), outsideInfo));
    QVERIFY(writeFile(c.outside + QStringLiteral("/Contents/Info.plist"), outsideInfo));
    QVERIFY(
        writeFile(c.outside + QStringLiteral("/Contents/Resources/GOOD/run.sh"), "#!/bin/sh\n"));
    QVERIFY(make(c, &m_lockedPaths));

    const QString destination = root + QStringLiteral("/Saved.taviplugin");
    const QString working = vl_chewableItemsFolderCreate();
    const auto before = snapshot(root);
    QString refusal;
    {
        PlugInDocumentModel document;
        Error error;
        QString why;
        const bool opened
            = succeeded(document.readFromPath(c.bundle, TWBTaviPlugInType), error, why);
        QCOMPARE(opened, opens);
        if (!opened) {
            refusal = why;
            QVERIFY(!error.localizedRecoverySuggestion().isEmpty());
            QVERIFY2(why.contains(detail), qPrintable(why));
            QCOMPARE(document.commands()->size(), 0);
        } else {
            QVERIFY2(succeeded(document.saveToPath(destination), error, why),
                qPrintable(error.localizedRecoverySuggestion() + QLatin1Char(' ') + why));
            // Links arrive as links: the secret they may point at is never copied in.
            QDirIterator saved(destination,
                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                QDirIterator::Subdirectories);
            while (saved.hasNext()) {
                const QString path = saved.next();
                struct stat status;
                QVERIFY(::lstat(QFile::encodeName(path).constData(), &status) == 0);
                QFile file(path);
                if (S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly))
                    QVERIFY2(file.readAll() != "secret\n", qPrintable(path));
            }
        }
    }
    // Nothing outside the destination changed, and the working folder is empty again.
    auto after = snapshot(root);
    after.removeIf([](const auto &entry) { return entry.key().startsWith("Saved.taviplugin"); });
    QCOMPARE(after, before);
    QCOMPARE(QDir(working).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The tool ends with a clear status, neither hanging nor crashing, and writes nothing.
    for (const char *command : { "show", "validate", "check" }) {
        const TestSupport::ToolRun run = TestSupport::runTool(
            QStringLiteral(TWB_BINARY), { QString::fromLatin1(command), c.bundle }, {}, 30000);
        const QString output = run.out + run.err;
        QVERIFY2(run.finished, command);
        QVERIFY2(!run.crashed, qPrintable(output));
        QVERIFY2(run.status >= 0 && run.status <= 2, qPrintable(output));
        // What the workbench refuses, every report refuses, in the workbench's words.
        if (!opens) {
            QVERIFY2(run.status != 0, qPrintable(output));
            QVERIFY2(output.contains(refusal), qPrintable(refusal + "\n" + output));
        } else {
            QVERIFY2(!output.contains("cannot be opened"), qPrintable(output));
        }
    }
    after = snapshot(root);
    after.removeIf([](const auto &entry) { return entry.key().startsWith("Saved.taviplugin"); });
    QCOMPARE(after, before);
}

void TestHostile::cleanupTestCase()
{
    for (const QString &path : std::as_const(m_lockedPaths))
        ::chmod(QFile::encodeName(path).constData(), 0700);
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
