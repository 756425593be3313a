/*
 * Supplies two small document classes, with file helpers, through which tests can drive the
 * document layer. TextDocument keeps its text in one file and edits it through the undo stack;
 * FolderDocument keeps its content in a file inside a folder. Both can be told to fail their next
 * write after leaving something incomplete behind, which shows whether a failed save spares the
 * old version. TextDocument also records the paths each save was given and the path it had at that
 * moment.
 */
#pragma once

#include "Document.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QUndoCommand>
#include <QUndoStack>

// Small documents for the layer's tests: a text file, and a folder bundle holding one.

namespace TestDocuments {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure. Writing no bytes succeeds and leaves an empty file, since 0
    // equals 0.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker lets a test compare an absent file like any other content and tell it from an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A write step's outcome from a plain success flag; a failure without a message of its own.
inline Result<void> written(bool ok)
{
    return ok ? Result<void>() : Result<void>(Error());
}

} // namespace TestDocuments

class TextDocument : public Document
{
    Q_OBJECT

public:
    QString text() const { return m_text; }

    // An undoable edit, as an editor would make it.
    void replaceText(const QString &text)
    {
        // Being local to a member function, the class may reach the document's private text and
        // setText().
        class Replace : public QUndoCommand
        {
        public:
            Replace(TextDocument *document, QString text)
                : QUndoCommand(QStringLiteral("Typing")), m_document(document),
                  m_text(std::move(text))
            {
            }
            void redo() override { swap(); }
            void undo() override { swap(); }

        private:
            // The command holds whichever text is not showing, so undo and redo are the same
            // exchange. After "" becomes "one" it holds "", and undoing puts "one" back into it.
            void swap()
            {
                const QString old = m_document->m_text;
                m_document->setText(m_text);
                m_text = old;
            }
            TextDocument *m_document;
            QString m_text;
        };
        // The stack owns the command and calls redo() at once, so the text has changed when push()
        // returns.
        createUndoStack()->push(new Replace(this, text));
    }

    // The next write puts half the text down, then fails.
    bool failNextWrite = false;
    QStringList writtenPaths; // where the save entry was asked to write
    QStringList originalPaths;

    Result<void> readFromPath(const QString &path, const QString &) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Error("TestDomain", 2, {}, file.errorString());
        const QByteArray bytes = file.readAll();
        // Both failures return before setText(), so a failed read leaves the current text alone.
        if (bytes.startsWith("BROKEN"))
            return Error("TestDomain", 1, {}, "The text is broken beyond repair.");
        setText(QString::fromUtf8(bytes));
        return {};
    }

    Result<void> writeToPath(const QString &path, const QString &type, SaveOperation operation,
        const QString &originalPath) override
    {
        writtenPaths << path;
        originalPaths << originalPath;
        // Taken before the base class does the save, so it shows which path the document had while
        // being written.
        recordedPathDuringSave = filePath();
        return Document::writeToPath(path, type, operation, originalPath);
    }

    Result<void> writeBundle(const QString &path, const QString &) override
    {
        if (failNextWrite) {
            // Cleared first, so one failure is given and a retry succeeds.
            failNextWrite = false;
            TestDocuments::writeFile(path, m_text.left(m_text.size() / 2).toUtf8());
            return Error("TestDomain", 3, {}, "The disk is full.");
        }
        return TestDocuments::written(TestDocuments::writeFile(path, m_text.toUtf8()));
    }

    void makeWindowControllers() override
    {
        auto *window = new QMainWindow;
        m_label = new QLabel(m_text, window);
        m_label->setObjectName("textLabel");
        window->setCentralWidget(m_label);
        window->resize(400, 300);
        addWindow(window);
    }

    QString recordedPathDuringSave;

private:
    void setText(const QString &text)
    {
        m_text = text;
        // The label is null until a window is made and again once the window that owns it is
        // deleted; the text is kept either way.
        if (m_label)
            m_label->setText(text);
    }

    QString m_text;
    QPointer<QLabel> m_label;
};

// A folder bundle with "content.txt" inside; the default plain window.
class FolderDocument : public Document
{
    Q_OBJECT

public:
    QString content;
    bool failNextWrite = false;

    Result<void> readFromPath(const QString &path, const QString &) override
    {
        const QString file = path + "/content.txt";
        if (!QFile::exists(file))
            return Error("TestDomain", 4, {}, "The bundle has no content.");
        content = QString::fromUtf8(TestDocuments::readFile(file));
        return {};
    }

    Result<void> writeBundle(const QString &path, const QString &) override
    {
        // mkdir() fails if the folder exists, so a bundle must be written to a fresh path, not
        // over the old one.
        if (!QDir().mkdir(path))
            return Error();
        if (failNextWrite) {
            failNextWrite = false;
            TestDocuments::writeFile(path + "/partial", "x");
            return Error("TestDomain", 5, {}, "The bundle could not be finished.");
        }
        return TestDocuments::written(
            TestDocuments::writeFile(path + "/content.txt", content.toUtf8()));
    }
};
