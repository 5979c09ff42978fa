#pragma once

#include <QList>
#include <QString>

namespace lindquay {

// A stretch of a line, in UTF-16 units of the QString it was found in.
struct TextSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextSpan&) const = default;
};

// What differs between a line as it was and as it would become: the spans of before that go and the spans of
// after that come, everything else being common to both. The lines are compared by words (a run of letters,
// digits and underscores), taking each Han, kana or Hangul character, each space and each punctuation mark
// on its own, so that a replaced word is marked whole and the words around it stay plain.
struct InlineChanges
{
    QList<TextSpan> removed; // in before
    QList<TextSpan> added;   // in after
};

InlineChanges inlineChanges(const QString& before, const QString& after);

} // namespace lindquay
