// Builds the installed user guide (one HTML page) from the project's Markdown documents, so
// the guide never drifts from the README and the twb reference it is made of.
//
//   twb-guide -o OUT.html --title TITLE FILE[#Heading]...
//
// FILE#Heading takes only the section under that heading (down to the next heading of the
// same or a higher level); FILE alone takes the whole document. The Markdown understood is
// the subset the documents use: ATX headings, paragraphs, nested "-" and "1." lists, fenced
// code, pipe tables, `code`, **strong**, *emphasis* and [links](target).

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <optional>

#include <cstdio>

namespace {

// One FILE[#Heading] argument. The heading is written without its hashes and must equal the text
// in the document exactly, apart from spaces around it.
struct Source
{
    QString path;
    QString heading; // empty: the whole file
};

// Text from the documents has to pass through here once before it reaches the page. Double quotes
// are escaped too, which lets link targets stand inside href="...".
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Anchors for headings, so the table of contents and cross-document links can point at them.
QString anchorFor(const QString &heading)
{
    // "`twb check`: *Exit* codes" becomes "twb-check-exit-codes". Headings, the table of contents
    // and document links all call this with the raw heading text, which is what makes their
    // anchors agree.
    QString anchor = heading.toLower();
    // The marks go before other characters turn into dashes, so that "re`name`d" gives "renamed"
    // and not "re-name-d".
    anchor.remove(QRegularExpression(QStringLiteral("[`*]")));
    anchor.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return anchor.remove(QRegularExpression(QStringLiteral("^-+|-+$")));
}

// Turns Markdown lines into HTML, with one instance serving all the documents. The caller fills
// documentAnchors before the first convert, since links are resolved during conversion, and asks
// for tableOfContents after the last one, since headings pile up from call to call.
class Converter
{
public:
    // Links to these documents become links to their place in the guide.
    QHash<QString, QString> documentAnchors;

    // Cuts the text at its code spans and sends only the pieces between them through spans, so
    // asterisks and brackets inside code stay as they are. In "use `a*b*c` here" nothing becomes
    // emphasis.
    QString inlineMarkup(const QString &text) const
    {
        QString out;
        static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
        int last = 0;
        for (auto it = code.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            out += spans(text.mid(last, match.capturedStart() - last));
            out += QStringLiteral("<code>") + escaped(match.captured(1))
                + QStringLiteral("</code>");
            last = match.capturedEnd();
        }
        return out + spans(text.mid(last));
    }

    // Goes through the lines with i as a shared cursor: fences and tables move it on by several
    // lines, the other kinds take one. The order of the tests matters, as plain text is whatever
    // none of them claimed. Each block first closes what may not stay open around it.
    QString convert(const QStringList &lines, int headingShift)
    {
        // The output and the open lists start afresh for each document, but m_headings is kept for
        // the table of contents.
        m_out.clear();
        m_listStack.clear();
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            // Comes first, so that lines inside a fence are never taken for headings, tables or
            // list items.
            if (line.startsWith(QStringLiteral("```"))) {
                closeParagraph();
                closeLists(-1);
                m_out += QStringLiteral("<pre><code>");
                // Steps past the opening fence and stops on the closing one, which the outer loop
                // then skips. Without a closing fence the block runs to the end of the document.
                for (++i; i < lines.size() && !lines[i].startsWith(QStringLiteral("```")); ++i)
                    m_out += escaped(lines[i]) + QLatin1Char('\n');
                m_out += QStringLiteral("</code></pre>\n");
                continue;
            }
            static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+(.*)$"));
            if (const auto match = heading.match(line); match.hasMatch()) {
                closeParagraph();
                closeLists(-1);
                // HTML stops at h6, so a level 6 heading shifted by one stays at 6.
                const int level = qMin(6, int(match.captured(1).size()) + headingShift);
                const QString text = match.captured(2);
                // Records the shifted level, so the title of a whole document counts as level 2
                // like a README section.
                m_headings.append({ level, text });
                // The first arg fills both %1 marks. The second call fills %2 and %3 together, so
                // a percent sign and digit in a heading are not mistaken for a place to fill.
                m_out += QStringLiteral("<h%1 id=\"%2\">%3</h%1>\n")
                             .arg(level)
                             .arg(anchorFor(text), inlineMarkup(text));
                continue;
            }
            if (line.startsWith(QLatin1Char('|'))) {
                closeParagraph();
                closeLists(-1);
                i = table(lines, i) - 1;
                continue;
            }
            static const QRegularExpression item(QStringLiteral("^(\\s*)(-|\\d+\\.)\\s+(.*)$"));
            if (const auto match = item.match(line); match.hasMatch()) {
                closeParagraph();
                // Any marker other than "-" is a number and makes the list ordered. The number
                // itself is dropped, and the browser counts the items.
                listItem(int(match.captured(1).size()), match.captured(2) != QLatin1String("-"),
                    match.captured(3));
                continue;
            }
            // A blank line ends the paragraph but not the lists, so items with blank lines between
            // them stay in one list.
            if (line.trimmed().isEmpty()) {
                closeParagraph();
                continue;
            }
            // An indented line below an item continues it; the item's <li> is still open, so the
            // text can simply be added.
            if (!m_listStack.isEmpty() && line.startsWith(QLatin1Char(' '))) {
                m_out += QLatin1Char(' ') + inlineMarkup(line.trimmed());
                continue;
            }
            // Text that starts at the margin ends every open list. Following lines then join the
            // same paragraph until something closes it.
            closeLists(-1);
            if (!m_inParagraph) {
                m_out += QStringLiteral("<p>");
                m_inParagraph = true;
            } else {
                m_out += QLatin1Char('\n');
            }
            m_out += inlineMarkup(line.trimmed());
        }
        // Needed for a document that ends in the middle of a paragraph or list. It also leaves
        // m_inParagraph false for the next call, which does not reset it.
        closeParagraph();
        closeLists(-1);
        return m_out;
    }

    QString tableOfContents() const
    {
        QString out = QStringLiteral("<nav><ul>\n");
        for (const auto &[level, text] : m_headings) {
            // Level 2 holds the README sections and the titles of whole documents; anything deeper
            // is left out to keep the list short.
            if (level == 2)
                out += QStringLiteral("<li><a href=\"#%1\">%2</a></li>\n")
                           .arg(anchorFor(text), inlineMarkup(text));
        }
        return out + QStringLiteral("</ul></nav>\n");
    }

private:
    QString spans(const QString &plain) const
    {
        // Escaping comes before the markup, or the tags added below would be escaped as well. It
        // leaves asterisks and brackets alone, so the patterns still match.
        QString text = escaped(plain);
        static const QRegularExpression strong(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
        static const QRegularExpression emphasis(QStringLiteral("\\*([^*]+)\\*"));
        static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
        // Strong has to go before emphasis: the emphasis pattern would find "*a*" inside "**a**"
        // and leave a stray asterisk on each side.
        text.replace(strong, QStringLiteral("<strong>\\1</strong>"));
        text.replace(emphasis, QStringLiteral("<em>\\1</em>"));
        QString out;
        int last = 0;
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            QString target = match.captured(2);
            // A target is replaced only if it equals a registered name as a whole. If
            // docs/Manual.md starts with "# User Manual", a link to it becomes "#user-manual";
            // other targets are kept.
            if (documentAnchors.contains(target))
                target = QLatin1Char('#') + documentAnchors.value(target);
            out += text.mid(last, match.capturedStart() - last);
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(target, match.captured(1));
            last = match.capturedEnd();
        }
        return out + text.mid(last);
    }

    // Writes the rows from start on and returns the index of the first line that is not part of
    // the table, which may be the end of the list.
    int table(const QStringList &lines, int start)
    {
        auto cells = [](QString row) {
            row = row.trimmed();
            // The outer pipes go first, since the split would otherwise yield an empty cell at
            // each end: "| a | b |" gives just "a" and "b".
            if (row.startsWith(QLatin1Char('|')))
                row.remove(0, 1);
            if (row.endsWith(QLatin1Char('|')))
                row.chop(1);
            QStringList parts = row.split(QLatin1Char('|'));
            for (QString &part : parts)
                part = part.trimmed();
            return parts;
        };
        m_out += QStringLiteral("<table>\n");
        int i = start;
        bool header = true;
        for (; i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i) {
            static const QRegularExpression rule(QStringLiteral("^\\|[\\s|:-]+\\|?$"));
            // The line of dashes, such as "|---|:-:|", writes no row; it only switches the cells
            // from th to td for the rows after it.
            if (rule.match(lines[i].trimmed()).hasMatch()) {
                header = false;
                continue;
            }
            const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
            m_out += QStringLiteral("<tr>");
            for (const QString &cell : cells(lines[i]))
                m_out += QStringLiteral("<%1>%2</%1>").arg(tag, inlineMarkup(cell));
            m_out += QStringLiteral("</tr>\n");
        }
        m_out += QStringLiteral("</table>\n");
        return i;
    }

    // Leaves its <li> open, so that a continuation line or a nested list lands inside it; the next
    // item or closeLists writes the end tag. For "- a", "  - b", "- c" the third item first closes
    // the inner list, then the item of a, and then opens its own.
    void listItem(int indent, bool ordered, const QString &text)
    {
        if (!m_listStack.isEmpty() && indent < m_listStack.last().indent)
            closeLists(indent);
        // Tested after the closing above, on what is then the innermost list. With lists at
        // indents 0 and 4, an item at 2 closes the inner one and opens a new one inside the outer.
        if (m_listStack.isEmpty() || indent > m_listStack.last().indent) {
            m_listStack.append({ indent, ordered });
            m_out += ordered ? QStringLiteral("<ol>\n") : QStringLiteral("<ul>\n");
        } else {
            m_out += QStringLiteral("</li>\n");
        }
        m_out += QStringLiteral("<li>") + inlineMarkup(text);
    }

    // Closes the lists nested deeper than indent (all of them for -1).
    void closeLists(int indent)
    {
        // Works from the innermost list outwards, ending the open item together with its list so
        // that the tags nest properly. No indent is below 0, so -1 closes them all.
        while (!m_listStack.isEmpty() && m_listStack.last().indent > indent) {
            m_out += m_listStack.takeLast().ordered ? QStringLiteral("</li>\n</ol>\n")
                                                    : QStringLiteral("</li>\n</ul>\n");
        }
    }

    void closeParagraph()
    {
        // Does nothing when no paragraph is open, so each kind of block can call it without
        // checking first.
        if (m_inParagraph)
            m_out += QStringLiteral("</p>\n");
        m_inParagraph = false;
    }

    struct List
    {
        int indent;
        bool ordered;
    };
    QList<List> m_listStack;
    QList<std::pair<int, QString>> m_headings;
    QString m_out;
    bool m_inParagraph = false;
};

// The lines of the section under heading (without the heading line), or of the whole file.
std::optional<QStringList> sectionLines(const Source &source, QString *error)
{
    QFile file(source.path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(source.path, file.errorString());
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (source.heading.isEmpty())
        return lines;
    QStringList taken;
    int level = 0;
    bool inCode = false;
    for (const QString &line : lines) {
        // Follows the fences so that a shell comment like "# install" in a code block does not
        // count as a heading and cut the section short.
        if (line.startsWith(QStringLiteral("```")))
            inCode = !inCode;
        // The position of the first space is the number of hashes, provided that everything before
        // it is a hash. "## Use" gives 2; a line without a space gives -1 and an indented one 0,
        // and neither is a heading.
        const int hashes = inCode ? 0 : int(line.indexOf(QLatin1Char(' ')));
        const bool isHeading = hashes > 0 && line.left(hashes) == QString(hashes, u'#');
        // Level 0 means that the wanted heading has not been found yet, and lines are skipped
        // until it is. The first match wins.
        if (level == 0) {
            if (isHeading && line.mid(hashes + 1).trimmed() == source.heading)
                level = hashes;
            continue;
        }
        // For a section at level 2, "## Next" or "# Top" ends it, while "### Detail" is kept.
        if (isHeading && hashes <= level)
            break;
        taken.append(line);
    }
    if (level == 0) {
        *error = QStringLiteral("%1: no heading \"%2\"").arg(source.path, source.heading);
        return std::nullopt;
    }
    // Puts the heading back on top, as the loop did not take it. convert needs it for the title,
    // the anchor and the entry in the table of contents.
    QString firstHeading = QString(level, u'#') + QLatin1Char(' ') + source.heading;
    taken.prepend(firstHeading);
    return taken;
}

const char *const kStyle = R"(
body { font-family: system-ui, sans-serif; line-height: 1.5; max-width: 56em; margin: 2em auto;
       padding: 0 1em; color: #222; }
code, pre { font-family: ui-monospace, monospace; font-size: 0.92em; }
pre { background: #f4f4f4; padding: 0.8em; overflow-x: auto; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
nav ul { columns: 2; }
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString output;
    QString title = QStringLiteral("Guide");
    QList<Source> sources;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-o") && i + 1 < arguments.size()) {
            output = arguments[++i];
        } else if (arguments[i] == QLatin1String("--title") && i + 1 < arguments.size()) {
            title = arguments[++i];
        } else {
            // Splits at the first hash: "README.md#Install" gives the path README.md and the
            // heading Install. Without a hash the heading stays empty, which stands for the whole
            // file.
            const qsizetype hash = arguments[i].indexOf(QLatin1Char('#'));
            sources.append({ hash < 0 ? arguments[i] : arguments[i].left(hash),
                hash < 0 ? QString() : arguments[i].mid(hash + 1) });
        }
    }
    if (output.isEmpty() || sources.isEmpty()) {
        std::fprintf(stderr, "usage: twb-guide -o OUT.html [--title TITLE] FILE[#Heading]...\n");
        // Status 2 means a wrong command line; a file that cannot be read or written gives 1.
        return 2;
    }

    Converter converter;
    // All sources are read before any is converted, so a link in the first document can already
    // point to the last one.
    QList<QStringList> parts;
    for (const Source &source : sources) {
        QString error;
        const auto lines = sectionLines(source, &error);
        if (!lines) {
            std::fprintf(stderr, "twb-guide: %s\n", qPrintable(error));
            return 1;
        }
        // A whole included document is reached by its first heading's anchor.
        if (source.heading.isEmpty()) {
            for (const QString &line : *lines) {
                // Only the first level 1 heading counts, hence the break once it is registered.
                if (line.startsWith(QStringLiteral("# "))) {
                    // Registered under two names, because documents beside it link to "X.md" and
                    // those in the project root to "docs/X.md".
                    converter.documentAnchors.insert(
                        QFileInfo(source.path).fileName(), anchorFor(line.mid(2)));
                    converter.documentAnchors.insert(
                        QStringLiteral("docs/") + QFileInfo(source.path).fileName(),
                        anchorFor(line.mid(2)));
                    break;
                }
            }
        }
        parts.append(*lines);
    }

    // Has to be built before html, as the table of contents lists the headings that these
    // conversions record. parts and sources run in step, one entry for each argument.
    QString body;
    for (int i = 0; i < parts.size(); ++i) {
        // Whole documents start at level 1; make them level 2 like the README's sections.
        body += converter.convert(parts[i], sources[i].heading.isEmpty() ? 1 : 0);
    }
    const QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                                        "<meta charset=\"utf-8\">\n<title>%1</title>\n"
                                        "<style>%2</style>\n</head>\n<body>\n<h1>%1</h1>\n")
                             .arg(escaped(title), QString::fromUtf8(kStyle))
        + converter.tableOfContents() + body + QStringLiteral("</body>\n</html>\n");

    QSaveFile file(output);
    // QSaveFile writes to a temporary file that replaces the target only at commit. If any step
    // fails, an earlier guide stays as it was and the error is reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(
            stderr, "twb-guide: %s: %s\n", qPrintable(output), qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
