#pragma once

// Our in-house framework: identifiers, the working folder, folder lookups, colour and
// image helpers, key helpers and the debug switch.

#include <QColor>
#include <QImage>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

Q_DECLARE_LOGGING_CATEGORY(lcVelmo)

class VLUUID
{
public:
    static VLUUID UUID();
    QString stringValue() const { return m_string; }

private:
    QString m_string;
};

// The workbench's private working folder for this running instance; the same path for
// the whole run, created (0700) when missing. Every caller asks again rather than keeping
// the path. Empty when no private place could be had (vl_chewableItemsFolderProblem says
// why).
QString vl_chewableItemsFolderCreate(bool create = true);
// The parent of every instance's working folder: a folder of the user's own (0700) inside
// the runtime dir, else the temp dir, else the cache dir, the first of them that is
// private. Empty when none is.
QString vl_chewableItemsRoot();
// Why there is no private working folder, naming each folder tried and what was wrong
// with it; empty when there is one.
QString vl_chewableItemsFolderProblem();
// Removes the folders of instances that are no longer running; never a live one's.
void vl_sweepStaleChewableFolders();
// Empties this instance's working folder (start-up) / removes it (quit).
void vl_emptyChewableItemsFolder();
void vl_removeChewableItemsFolder();

enum class VLFolderType { ApplicationSupport, Trash };
QString vl_findFolderWithType(VLFolderType type);

// Path of <application support>/<name>, created when missing with the given mode.
QString vl_applicationSupportSubFolder(const QString &name, int permissions = 0700);

// Colours and images.
QColor vl_calibratedRGBColorWithValues(double red, double green, double blue, double alpha);
QColor vl_colorByAdjustingLightnessByPercentage(const QColor &color, double percentage);

struct VLGradient
{
    QColor startingColor;
    QColor endingColor;
};
VLGradient vl_gradientWithStartingColor(const QColor &start, const QColor &end);
// The image's shape (its alpha) filled with the gradient, top to bottom.
QImage vl_templateImageWithGradient(
    const QImage &image, const VLGradient &gradient, bool glow = false);

bool vl_isDeleteOrForwardDelete(const QKeyEvent *event);

namespace VLTesting {
// Who owns a path, as the working folder's checks see it: lets a test make a folder look
// like another user's. Null restores the real owners.
void setOwnerOverride(std::function<std::optional<unsigned>(const QString &path)> owner);
// Forgets the working folder chosen so far, so the next use chooses again.
void forgetChewableItemsFolder();
} // namespace VLTesting

// Reads the "DebugLogging" setting once per process.
bool VLDebugLoggingIsEnabled();
