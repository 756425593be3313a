#pragma once

#include "FilePanel.h"

#include <QFileDialog>

// A file dialog that treats a folder with a package extension (a bundle) as one document:
// choosing it, double-clicking it or typing its name picks it instead of entering it, as
// the desktop's own dialogs cannot tell such folders by their extension. Widget-based, so
// it behaves the same everywhere and tests can drive it.
class DocumentFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit DocumentFileDialog(const FilePanelRequest &request, QWidget *parent = nullptr);
    ~DocumentFileDialog() override;

    // The absolute paths picked, valid once the dialog was accepted. In Save mode one path,
    // with the type's extension added when the name had none of the allowed ones.
    QStringList chosenPaths() const { return m_chosenPaths; }

    void accept() override;

private:
    bool isPackage(const QString &path) const;
    QString withSaveExtension(const QString &path) const;
    void directoryWasEntered(const QString &directory);
    void labelSaveButton();
    void choose(const QStringList &paths);

    FilePanelRequest::Mode m_mode;
    QList<DocumentType> m_types;
    QStringList m_chosenPaths;
    bool m_choosesFolders = false;
    std::function<bool(const QString &)> m_isDocumentFolder;
    bool m_choosing = false;
};
