#pragma once

#include "DocumentType.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// What an Open or Save panel is asked to do. The document controller runs panels through
// runFilePanel, or through a hook that a test or an application sets.
struct FilePanelRequest
{
    enum Mode { Open, Save };

    Mode mode = Open;
    QPointer<QWidget> window; // the panel is a sheet on it; application-modal when null
    QString title;
    QString directory; // where it starts
    QString suggestedName; // Save: the name proposed, without extension
    // Open: the types offered (their package extensions are chosen as documents).
    // Save: the types it may save as; the first is proposed.
    QList<DocumentType> types;
    bool allowsMultipleSelection = false;
    // Open: Open on a selected folder picks it (a double-click still goes into it).
    bool choosesFolders = false;
    // Open: a folder this says yes to is a document, picked like a package of the types.
    std::function<bool(const QString &folder)> isDocumentFolder;

    // Check boxes under the file list. Each one's state is kept in `checked`, which the
    // asker still holds when the panel is done.
    struct CheckBox
    {
        QString text;
        std::shared_ptr<bool> checked;
    };
    QList<CheckBox> checkBoxes;
    // The kind of file the panel is for (one of FolderKind): the document controller starts
    // the panel where such a file was last chosen (`directory` when none was yet) and
    // remembers the folder of what is chosen now.
    QString folderKind;
};

// The kinds of file whose panels each remember their own last folder.
namespace FolderKind {
inline const QString Import = QStringLiteral("Import"); // TextMate bundles and commands
inline const QString IconMask = QStringLiteral("IconMask"); // PDF icon masks
inline const QString AddedFiles = QStringLiteral("AddedFiles"); // support files, resources
} // namespace FolderKind

// Called once with the chosen paths, or none when the user cancelled.
using FilePanelCompletion = std::function<void(const QStringList &paths)>;
using FilePanelHook = std::function<void(const FilePanelRequest &, FilePanelCompletion)>;

// Opens a DocumentFileDialog for the request without blocking.
void runFilePanel(const FilePanelRequest &request, FilePanelCompletion done);
