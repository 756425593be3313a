/*
 * Keeps the two forms of an identifier stack consistent by converting lazily. The getters cache
 * what they compute, which is why they are not const. Joining uses a plain space whatever the
 * separator was, so "a", tab, "b" turned into components and back reads "a b", and a component
 * that itself contains a space comes back as two.
 */
#include "IdentifierStack.h"

namespace {

// The platform's whitespace set: the tab and the space separators (class Zs). Line breaks
// are not in it.
bool isStackSeparator(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

IdentifierStackRef IdentifierStack::identifierStackWithComponents(const QStringList &components)
{
    auto stack = std::make_shared<IdentifierStack>();
    stack->setComponents(components);
    return stack;
}

IdentifierStackRef IdentifierStack::identifierStackWithString(const QString &string)
{
    auto stack = std::make_shared<IdentifierStack>();
    stack->setString(string);
    return stack;
}

std::optional<QStringList> IdentifierStack::components()
{
    if (!m_components && m_string)
        m_components = componentsFromString(*m_string);
    return m_components;
}

void IdentifierStack::setComponents(const std::optional<QStringList> &components)
{
    // Passing no value leaves both forms absent, since the other one is dropped as well.
    m_components = components;
    m_string.reset();
}

std::optional<QString> IdentifierStack::string()
{
    if (!m_string && m_components)
        m_string = stringFromComponents(*m_components);
    return m_string;
}

void IdentifierStack::setString(const std::optional<QString> &string)
{
    m_string = string;
    m_components.reset();
}

QStringList IdentifierStack::componentsFromString(const QString &string)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < string.size(); ++i) {
        if (isStackSeparator(string.at(i))) {
            pieces.append(string.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last separator, possibly empty: "a " gives a and "".
    pieces.append(string.mid(start));
    return pieces;
}

QString IdentifierStack::stringFromComponents(const QStringList &components)
{
    return components.join(QLatin1Char(' '));
}
