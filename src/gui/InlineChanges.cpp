#include "gui/InlineChanges.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lindquay {

namespace {

// Beyond this many cells (about 300 words on each side) the word-by-word comparison would cost more than a
// preview is worth, for a file of thousands of changed lines; the middle between the common start and end is
// then marked as one change.
constexpr std::size_t kMostCells = 100'000;

struct Token
{
    qsizetype start = 0;
    qsizetype length = 0;
};

bool isWordCharacter(char32_t c)
{
    if (c == U'_')
        return true;
    if (!QChar::isLetterOrNumber(c))
        return false;
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return false; // written without spaces: each character is a word of its own
    default:
        return true;
    }
}

QList<Token> tokens(const QString& text)
{
    QList<Token> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // One character: a surrogate pair counts as one.
    const auto next = [&](qsizetype at, char32_t& c) {
        const QChar u = text[at];
        if (u.isHighSurrogate() && at + 1 < n && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, text[at + 1]);
            return qsizetype{2};
        }
        c = u.unicode();
        return qsizetype{1};
    };
    while (i < n) {
        char32_t c = 0;
        qsizetype step = next(i, c);
        const qsizetype start = i;
        i += step;
        if (isWordCharacter(c)) {
            while (i < n) {
                step = next(i, c);
                if (!isWordCharacter(c))
                    break;
                i += step;
            }
        }
        out.append({start, i - start});
    }
    return out;
}

bool sameToken(const QString& a, const Token& x, const QString& b, const Token& y)
{
    return x.length == y.length &&
           QStringView(a).mid(x.start, x.length) == QStringView(b).mid(y.start, y.length);
}

// Adds the stretch of tokens [from, to) to spans, joined to the last span when they touch.
void mark(QList<TextSpan>& spans, const QList<Token>& tokens, qsizetype from, qsizetype to)
{
    if (from >= to)
        return;
    const qsizetype start = tokens[from].start;
    const qsizetype end = tokens[to - 1].start + tokens[to - 1].length;
    if (!spans.isEmpty() && spans.last().start + spans.last().length == start)
        spans.last().length = end - spans.last().start;
    else
        spans.append({start, end - start});
}

} // namespace

InlineChanges inlineChanges(const QString& before, const QString& after)
{
    const QList<Token> a = tokens(before);
    const QList<Token> b = tokens(after);
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && sameToken(before, a[head], after, b[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           sameToken(before, a[a.size() - 1 - tail], after, b[b.size() - 1 - tail]))
        ++tail;
    const qsizetype n = a.size() - head - tail;
    const qsizetype m = b.size() - head - tail;
    InlineChanges changes;
    if (n == 0 || m == 0 || static_cast<std::size_t>(n) * static_cast<std::size_t>(m) > kMostCells) {
        mark(changes.removed, a, head, head + n);
        mark(changes.added, b, head, head + m);
        return changes;
    }
    // The longest common subsequence of the middle tokens; length[i][j] is that of a's tokens from i and b's
    // from j.
    const auto at = [&](qsizetype i, qsizetype j) { return static_cast<std::size_t>(i * (m + 1) + j); };
    std::vector<std::uint32_t> length(static_cast<std::size_t>((n + 1) * (m + 1)), 0);
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            length[at(i, j)] = sameToken(before, a[head + i], after, b[head + j])
                                   ? length[at(i + 1, j + 1)] + 1
                                   : std::max(length[at(i + 1, j)], length[at(i, j + 1)]);
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && sameToken(before, a[head + i], after, b[head + j])) {
            ++i;
            ++j;
        } else if (j == m || (i < n && length[at(i + 1, j)] >= length[at(i, j + 1)])) {
            mark(changes.removed, a, head + i, head + i + 1);
            ++i;
        } else {
            mark(changes.added, b, head + j, head + j + 1);
            ++j;
        }
    }
    return changes;
}

} // namespace lindquay
