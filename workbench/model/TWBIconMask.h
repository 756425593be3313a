#pragma once

#include "Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The icon mask of a plug-in: a PDF (any image Qt reads serves too) whose alpha is the
// icon's shape.

// The mask decoded for display: the first page of a PDF on a transparent background, or
// the image itself; a null image when the data decodes as neither. An error, naming the
// module and the cause, when a PDF needs the PDF renderer module and it cannot be loaded.
Result<QImage> TWBImageFromIconMaskData(const QByteArray &data);

// The contents of a mask file: absent when it is not a plain file (links are not followed,
// so a bundle cannot pull another file of the user's into the next save) or is too large
// to be a mask.
std::optional<QByteArray> TWBReadIconMaskFile(const QString &path);

// The bytes of the image resource in `folder` named like `fileName` without its extension:
// the file itself first, then the same base name with any image extension. Absent when
// there is none; `fileName` must be a single path component.
std::optional<QByteArray> TWBIconMaskDataInFolder(const QString &folder, const QString &fileName);
