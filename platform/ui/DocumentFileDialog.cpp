/*
 * Runs Open and Save panels on Qt's widget file dialog and treats package folders as single
 * documents. runFilePanel builds a dialog from the request and shows it without blocking. From
 * there accept(), or a queued check of a folder just entered, decides whether a path is a choice,
 * a folder to go into or a name to ask about. Choices end in choose(), which stores the paths and
 * finishes the dialog, and the finished handler gives them to the caller. These steps share
 * m_choosing, which keeps a second accept or a folder change from acting while the replace
 * question is open or after a choice.
 */
#include "DocumentFileDialog.h"

#include "Alert.h"
#include "LocalizedStrings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>

#include <algorithm>

namespace {

// An extension "abc" becomes "*.abc". A type without extensions gives an empty list, which callers
// must not turn into a filter.
QStringList patternsFor(const DocumentType &type)
{
    QStringList patterns;
    for (const QString &extension : type.extensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns;
}

// Gives text such as "Notes (*.abc *.xyz)". withSaveExtension rebuilds this text to find the type
// behind the selected filter, so the constructor and that method must pass the same title and
// patterns.
QString filterFor(const QString &title, const QStringList &patterns)
{
    return QStringLiteral("%1 (%2)").arg(title, patterns.join(QLatin1Char(' ')));
}

// Needs both a real folder and a matching last suffix: a plain file named "a.pkg" is no package
// even when "pkg" is a package extension.
bool isPackageOfTypes(const QList<DocumentType> &types, const QFileInfo &info)
{
    if (!info.isDir())
        return false;
    for (const DocumentType &type : types) {
        if (type.isPackage && type.hasExtension(info.suffix()))
            return true;
    }
    return false;
}

// Shows package folders with a document's icon, so they do not look like places to enter.
// One for the process: the dialog's model asks it from its own thread and may do so while
// a dialog is being destroyed, so it must outlive every dialog.
class PackageIconProvider : public QFileIconProvider
{
public:
    static PackageIconProvider *instance()
    {
        static PackageIconProvider provider;
        return &provider;
    }

    // Types only accumulate, so the icons cover the package types of earlier dialogs too. They are
    // told apart by name: a second type with a known name is skipped even if its extensions
    // differ.
    void addTypes(const QList<DocumentType> &types)
    {
        QMutexLocker locker(&m_lock);
        for (const DocumentType &type : types) {
            const bool known = std::any_of(m_types.cbegin(), m_types.cend(),
                [&](const DocumentType &t) { return t.name == type.name; });
            if (type.isPackage && !known)
                m_types << type;
        }
    }

    QIcon icon(const QFileInfo &info) const override
    {
        bool package = false;
        {
            // The lock covers the lookup in m_types only and is released before the base class
            // fetches an icon.
            QMutexLocker locker(&m_lock);
            package = isPackageOfTypes(m_types, info);
        }
        if (package)
            return QFileIconProvider::icon(QAbstractFileIconProvider::File);
        return QFileIconProvider::icon(info);
    }
    using QFileIconProvider::icon;

private:
    mutable QMutex m_lock;
    QList<DocumentType> m_types;
};

} // namespace

DocumentFileDialog::DocumentFileDialog(const FilePanelRequest &request, QWidget *parent)
    : QFileDialog(parent), m_mode(request.mode), m_types(request.types),
      m_choosesFolders(request.choosesFolders), m_isDocumentFolder(request.isDocumentFolder)
{
    setObjectName(QStringLiteral("documentFileDialog"));
    // Our own overwrite question is a sheet; the built-in one would block in exec().
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    // The types go in before the provider is attached, so the model's first request for an icon
    // already knows them.
    PackageIconProvider::instance()->addTypes(m_types);
    setIconProvider(PackageIconProvider::instance());
    if (!request.title.isEmpty())
        setWindowTitle(request.title);

    QStringList filters;
    if (m_mode == FilePanelRequest::Open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                    : QFileDialog::ExistingFile);
        // The combined filter goes first in the list. It is left out when no type has extensions,
        // as its pattern list would be empty.
        QStringList all;
        for (const DocumentType &type : m_types)
            all << patternsFor(type);
        if (!all.isEmpty())
            filters << filterFor(TWBLocalizedString(QStringLiteral("All Documents")), all);
        for (const DocumentType &type : m_types) {
            if (!type.extensions.isEmpty())
                filters << filterFor(
                    type.displayName.isEmpty() ? type.name : type.displayName, patternsFor(type));
        }
        filters << TWBLocalizedString(QStringLiteral("All Files (*)"));
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Save mode has no combined filter: each entry has to lead back to one type, whose
        // extension is added to the name.
        for (const DocumentType &type : m_types) {
            if (!type.extensions.isEmpty())
                filters << filterFor(
                    type.displayName.isEmpty() ? type.name : type.displayName, patternsFor(type));
        }
    }
    if (!filters.isEmpty())
        setNameFilters(filters);

    // With "pkg" as a package extension, "/d/A.pkg/B.pkg" steps up to "/d/A.pkg" and then to "/d".
    QString directory = request.directory;
    // Starting inside a package would pick it at once; start beside it.
    while (!directory.isEmpty() && isPackage(directory))
        directory = QFileInfo(directory).absolutePath();
    if (!directory.isEmpty())
        setDirectory(directory);
    // This comes after the filters and the directory are set, because the extension depends on the
    // selected filter and the name is placed in the current folder.
    if (m_mode == FilePanelRequest::Save && !request.suggestedName.isEmpty())
        selectFile(withSaveExtension(request.suggestedName));

    // The check boxes go into the widget dialog's own grid; with another kind of layout none are
    // added.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        for (const FilePanelRequest::CheckBox &option : request.checkBoxes) {
            auto *box = new QCheckBox(option.text, this);
            box->setChecked(option.checked && *option.checked);
            // The handler holds its own share of the state, since the request is only a reference
            // and may be gone when the box is toggled.
            const std::shared_ptr<bool> state = option.checked;
            connect(box, &QCheckBox::toggled, this, [state](bool on) {
                if (state)
                    *state = on;
            });
            // rowCount() grows with each box, so every box gets a new row below the rest, across
            // all columns.
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }

    if (m_mode == FilePanelRequest::Save) {
        // Connected after the dialog's own handlers, so this has the last word on the label.
        if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, &DocumentFileDialog::labelSaveButton);
        connect(this, &QFileDialog::currentChanged, this, &DocumentFileDialog::labelSaveButton);
        connect(this, &QFileDialog::directoryEntered, this, &DocumentFileDialog::labelSaveButton);
        // Sets the label for the suggested name, before any signal arrives.
        labelSaveButton();
    }

    // Queued: the dialog must finish entering the folder before it is turned around.
    connect(this, &QFileDialog::directoryEntered, this, &DocumentFileDialog::directoryWasEntered,
        Qt::QueuedConnection);
}

DocumentFileDialog::~DocumentFileDialog() = default;

void DocumentFileDialog::labelSaveButton()
{
    // The dialog names its button "Open" when the name is that of a folder, as it would go
    // into one; a package of ours is saved over (after asking), so the button says Save.
    auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // Both widgets are found by the object names Qt gives them inside its dialog. If either is not
    // found, the label stays as Qt set it.
    auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QPushButton *save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    if (!save || !name || name->text().isEmpty())
        return;
    // Tests the path that saving would use: typing "Report" must also find an existing folder
    // "Report.pkg".
    const QString path = withSaveExtension(directory().absoluteFilePath(name->text()));
    if (QFileInfo(path).isDir() && isPackage(path))
        save->setText(TWBLocalizedString(QStringLiteral("&Save")));
}

bool DocumentFileDialog::isPackage(const QString &path) const
{
    if (isPackageOfTypes(m_types, QFileInfo(path)))
        return true;
    // The request's own test counts in Open mode only, and is asked only about folders that exist.
    return m_mode == FilePanelRequest::Open && m_isDocumentFolder && QFileInfo(path).isDir()
        && m_isDocumentFolder(path);
}

// Keeps a path whose suffix belongs to any of the types, even one other than the selected
// filter's. Otherwise it appends the first extension of the selected type: with "abc" selected,
// "notes.txt" becomes "notes.txt.abc".
QString DocumentFileDialog::withSaveExtension(const QString &path) const
{
    const QString suffix = QFileInfo(path).suffix();
    const DocumentType *chosen = nullptr;
    const QString filter = selectedNameFilter();
    for (const DocumentType &type : m_types) {
        if (type.hasExtension(suffix))
            return path;
        // The first match is kept but the loop goes on, because a later type may still own the
        // suffix and leave the path as it is.
        if (!chosen && !type.extensions.isEmpty()
            && (filter.isEmpty()
                || filter
                    == filterFor(type.displayName.isEmpty() ? type.name : type.displayName,
                        patternsFor(type)))) {
            chosen = &type;
        }
    }
    if (!chosen)
        return path;
    return path + QLatin1Char('.') + chosen->extensions.constFirst();
}

void DocumentFileDialog::accept()
{
    if (m_choosing)
        return;
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;

    // Every selected file is checked before any is chosen, so one missing file or ordinary folder
    // stops the whole selection.
    if (m_mode == FilePanelRequest::Open) {
        QStringList chosen;
        for (const QString &file : files) {
            const QFileInfo info(file);
            if (!info.exists()) {
                QMessageBox *box = Alert::make(this, QMessageBox::Warning,
                    TWBLocalizedFormat(QStringLiteral("“%1” could not be found."), info.fileName()),
                    TWBLocalizedString(QStringLiteral("Check the name and try again.")));
                box->setStandardButtons(QMessageBox::Ok);
                Alert::open(box);
                return;
            }
            if (info.isDir() && !isPackage(file) && !m_choosesFolders) {
                QFileDialog::accept(); // an ordinary folder: go into it
                return;
            }
            // Open with nothing selected names the folder shown; that is not a choice.
            if (m_choosesFolders && info.absoluteFilePath() == directory().absolutePath())
                return;
            chosen << info.absoluteFilePath();
        }
        choose(chosen);
        return;
    }

    const QFileInfo typed(files.constFirst());
    // The name is tested as typed before an extension is added, so typing the name of an existing
    // folder enters it instead of saving a file beside it.
    if (typed.isDir() && !isPackage(typed.absoluteFilePath())) {
        QFileDialog::accept();
        return;
    }
    const QString path = withSaveExtension(typed.absoluteFilePath());
    const QFileInfo target(path);
    if (target.isDir() && !isPackage(path)) {
        QFileDialog::accept();
        return;
    }
    // exists() follows links and is false for a broken one; the second test makes a broken link
    // ask before it is replaced too.
    if (!target.exists() && !target.isSymLink()) {
        choose({ path });
        return;
    }
    QMessageBox *box = Alert::make(this, QMessageBox::Warning,
        TWBLocalizedFormat(
            QStringLiteral("“%1” already exists. Do you want to replace it?"), target.fileName()),
        TWBLocalizedString(QStringLiteral("Replacing it will overwrite its current contents.")));
    box->setObjectName(QStringLiteral("replaceAlert"));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
    // The button reads Replace but is still the standard Save button, which is what the handler
    // below compares with.
    box->button(QMessageBox::Save)->setText(TWBLocalizedString(QStringLiteral("Replace")));
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    m_choosing = true; // the question is open: ignore further accepts meanwhile
    Alert::open(box, [this, path](QMessageBox::StandardButton button) {
        // Cleared first so that after Cancel the dialog accepts again; choose() sets it once more.
        m_choosing = false;
        if (button == QMessageBox::Save)
            choose({ path });
    });
}

// The call is queued, so the dialog may have closed or made its choice by now, and both are tested
// again. Open picks the package at once; Save steps back out and puts its name in the name field,
// leaving the user to press Save.
void DocumentFileDialog::directoryWasEntered(const QString &directory)
{
    if (m_choosing || !isVisible() || !isPackage(directory))
        return;
    const QFileInfo package(directory);
    setDirectory(package.absolutePath());
    if (m_mode == FilePanelRequest::Open)
        choose({ package.absoluteFilePath() });
    else
        selectFile(package.fileName());
}

void DocumentFileDialog::choose(const QStringList &paths)
{
    // The paths must be stored before done(), which emits finished while it runs. Calling accept()
    // here instead would return at once, as m_choosing is set.
    m_chosenPaths = paths;
    m_choosing = true;
    done(QDialog::Accepted);
}

void runFilePanel(const FilePanelRequest &request, FilePanelCompletion done)
{
    auto *dialog = new DocumentFileDialog(request, request.window);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        const QStringList paths
            = result == QDialog::Accepted ? dialog->chosenPaths() : QStringList();
        // Deletion waits for the event loop, so the dialog still exists while the caller's
        // function runs.
        dialog->deleteLater();
        if (done)
            done(paths);
    });
    if (request.window) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}
