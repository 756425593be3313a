#pragma once

#include <QString>

// The error object of the document layer: a domain, a code, a short description and
// the recovery suggestion that alerts show as their informative text, plus a detail for
// the log (paths, system messages) that alerts do not show.
class Error
{
public:
    Error() = default;
    Error(QString domain, int code, QString description, QString recoverySuggestion = {})
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)),
          m_recoverySuggestion(std::move(recoverySuggestion))
    {
    }

    bool isNull() const { return m_domain.isEmpty() && m_code == 0; }
    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString localizedDescription() const { return m_description; }
    QString localizedRecoverySuggestion() const { return m_recoverySuggestion; }
    QString detail() const { return m_detail; }
    // The file the failure concerns, when there is one.
    QString filePath() const { return m_filePath; }

    // The same error with `detail` for the log.
    Error withDetail(QString detail) const
    {
        Error copy = *this;
        copy.m_detail = std::move(detail);
        return copy;
    }
    Error withFilePath(QString path) const
    {
        Error copy = *this;
        copy.m_filePath = std::move(path);
        return copy;
    }

    // What an alert shows: the description as its text, the suggestion beneath it.
    QString displayText() const
    {
        if (m_recoverySuggestion.isEmpty())
            return m_description;
        if (m_description.isEmpty())
            return m_recoverySuggestion;
        return m_description + QLatin1Char('\n') + m_recoverySuggestion;
    }

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QString m_recoverySuggestion;
    QString m_detail;
    QString m_filePath;
};
