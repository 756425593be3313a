// Memory of reading property lists against their size on disk (scripts/bench runs it under
// peak_rss, once per file).
//
//   plist_memory --write-fixtures DIR [INFO_PLIST]
//       writes the shapes below into DIR and prints their paths, one a line; given the
//       Info.plist of a real plug-in, also that list in XML and in binary
//   plist_memory FILE
//       reads FILE and holds its values until the end; exits 0 when it read, 1 when it was
//       refused (the message on stderr)
//
// The shapes are the worst a list under the size limit can be: millions of references to
// one tiny object, each a value of its own once read, and XML of nothing but `<true/>` or
// empty arrays.

#include "BinaryPlist.h"
#include "Plist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// Just under the size limit with one-byte references; and about the most of them that read
// (to `true`, and to a UID, which each reference makes a dictionary of).
constexpr quint64 kReferences = 8'000'000;
constexpr quint64 kReadReferences = 500'000;
constexpr quint64 kReadUids = 30'000;

bool write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "plist_memory: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

int writeFixtures(const QString &folder, const QString &infoPlist)
{
    if (!QDir().mkpath(folder))
        return 2;
    const QDir dir(folder);
    // XML arrays of one element repeated up to `size` bytes.
    const auto xmlOf = [](const QByteArray &element, qsizetype size) {
        const QByteArray open = "<plist version=\"1.0\"><array>", close = "</array></plist>";
        return open + element.repeated((size - open.size() - close.size()) / element.size())
            + close;
    };
    const bool written
        = write(dir.filePath("true-refs.bplist"), BinaryPlist::referencesToOne("\x09", kReferences))
        && write(dir.filePath("integer-refs.bplist"),
            BinaryPlist::referencesToOne("\x10\x07", kReferences))
        && write(dir.filePath("string-refs.bplist"),
            BinaryPlist::referencesToOne("\x53"
                                         "abc",
                kReferences))
        && write(
            dir.filePath("uid-refs.bplist"), BinaryPlist::referencesToOne("\x80\x07", kReferences))
        && write(dir.filePath("empty-dict-refs.bplist"),
            BinaryPlist::referencesToOne("\xD0", kReferences))
        && write(dir.filePath("empty-array-refs.bplist"),
            BinaryPlist::referencesToOne("\xA0", kReferences))
        && write(dir.filePath("true-elements.plist"), xmlOf("<true/>", Plist::kMaximumSize))
        && write(dir.filePath("empty-arrays.plist"), xmlOf("<array/>", Plist::kMaximumSize))
        && write(dir.filePath("empty-arrays-448k.plist"), xmlOf("<array/>", 448 * 1024))
        && write(dir.filePath("true-refs-500k.bplist"),
            BinaryPlist::referencesToOne("\x09", kReadReferences))
        && write(dir.filePath("uid-refs-30k.bplist"),
            BinaryPlist::referencesToOne("\x80\x07", kReadUids));
    if (!written)
        return 2;
    if (infoPlist.isEmpty())
        return 0;
    QFile real(infoPlist);
    if (!real.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray realXml = real.readAll();
    return write(dir.filePath("plug-in.plist"), realXml)
            && write(dir.filePath("plug-in.bplist"), BinaryPlist::fromXml(realXml))
        ? 0
        : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--write-fixtures"))
        return writeFixtures(args.at(2), args.value(3));
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: plist_memory --write-fixtures DIR [INFO_PLIST] | FILE\n");
        return 2;
    }
    const Result<PlistValue> value = Plist::readFile(args.at(1));
    if (!value) {
        std::fprintf(stderr, "%s\n", qPrintable(value.error().localizedDescription()));
        return 1;
    }
    return 0;
}
