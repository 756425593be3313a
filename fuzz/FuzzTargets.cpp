/*
 * Feeds raw bytes to the property list parser, to the plug-in reader and validator, and to the
 * TextMate command import. All but the parser take paths, so their input first overwrites one
 * fixed file, whose place setUp keeps in a global. setUp has to succeed before them, as it also
 * makes the folders they write into.
 */
#include "FuzzTargets.h"

#include "Plist.h"
#include "PlugInBundleValidator.h"
#include "PlugInDocumentModel.h"
#include "TWBCommandTree.h"
#include "TWBDocumentTypes.h"
#include "TextMateImport.h"

#include <QDir>
#include <QFile>

namespace {

QString g_bundle; // <scratch>/Fuzz.taviplugin
QString g_commandFile; // <scratch>/Fuzz.tmCommand

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as failure; truncating keeps the tail of a longer earlier input out.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

namespace FuzzTargets {

bool setUp(const QString &scratch)
{
    g_bundle = scratch + QStringLiteral("/Fuzz.taviplugin");
    g_commandFile = scratch + QStringLiteral("/Fuzz.tmCommand");
    // Folders for the uuids a mutated Info.plist is likeliest to name, so that reads get
    // as far as copying command folders.
    const QString resources = g_bundle + QStringLiteral("/Contents/Resources");
    for (const char *uuid : { "A", "B", "GOOD-UUID" }) {
        const QString folder = resources + QLatin1Char('/') + QLatin1String(uuid);
        // mkpath also creates Contents, where bundleReader puts its Info.plist.
        if (!QDir().mkpath(folder + QStringLiteral("/Support Files"))
            || !writeFile(folder + QStringLiteral("/run.sh"), "#!/bin/sh\necho fuzz\n"))
            return false;
    }
    return true;
}

void plistReader(const QByteArray &data)
{
    const Result<PlistValue> value = Plist::readData(data);
    // What parsed is written as XML and parsed again; if writing fails, empty data is parsed
    // instead.
    if (value)
        (void)Plist::readData(Plist::toXml(*value).valueOr(QByteArray()));
}

void bundleReader(const QByteArray &data)
{
    if (!writeFile(g_bundle + QStringLiteral("/Contents/Info.plist"), data))
        return;
    {
        PlugInDocumentModel document;
        if (document.readFromPath(g_bundle, TWBTaviPlugInType))
            (void)Plist::toXml(PlistValue(document.commands()));
    } // the document removes its working copies
    // Runs on the same Info.plist even when the read above failed.
    TWBValidatePlugInBundle(g_bundle);
}

void textMateCommand(const QByteArray &data)
{
    if (!writeFile(g_commandFile, data))
        return;
    const PlistArrayRef commands = PlistArray::create();
    if (TWBImportTextMate(g_commandFile, TWBTMCommandType, commands))
        TWBDeleteCommandFiles(commands);
}

} // namespace FuzzTargets
