#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class IdentifierStack;
// Stacks are shared between the document's list, the table and the undo history: an undo
// puts back the very stack that was removed.
using IdentifierStackRef = std::shared_ptr<IdentifierStack>;

// One identifier stack of a Pop document. It holds one value in two forms, the list of
// components and the text the user types; setting one form discards the other, and a
// getter whose own form is absent computes it from the other and keeps it. A stack made
// empty has neither form: no text at all.
class IdentifierStack
{
public:
    IdentifierStack() = default;
    static IdentifierStackRef identifierStackWithComponents(const QStringList &components);
    static IdentifierStackRef identifierStackWithString(const QString &string);

    std::optional<QStringList> components();
    void setComponents(const std::optional<QStringList> &components);
    std::optional<QString> string();
    void setString(const std::optional<QString> &string);
    // The text, empty when there is none.
    QString text() { return string().value_or(QString()); }

    // The text split at every tab and Unicode space separator, nothing trimmed and no empty
    // piece dropped: "a  b" gives a, "", b; the empty text gives one empty component.
    static QStringList componentsFromString(const QString &string);
    static QString stringFromComponents(const QStringList &components);

private:
    std::optional<QStringList> m_components;
    std::optional<QString> m_string;
};
