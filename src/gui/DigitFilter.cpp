#include "gui/DigitFilter.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

namespace lindquay {

namespace {

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

// The box's own editing shortcuts, which work as in any box (paste is filtered on its way in).
bool isEditingShortcut(const QKeyEvent& key)
{
    for (const QKeySequence::StandardKey k : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,
                                              QKeySequence::Undo, QKeySequence::Redo})
        if (key.matches(k))
            return true;
    return false;
}

QChar digitOf(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c;
    if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) // full-width digits
        return QLatin1Char(static_cast<char>('0' + (c.unicode() - 0xFF10)));
    return {};
}

// Whether a key press may reach the box as it is.
bool passes(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Backspace)
        return true;
    if (isEditingShortcut(key))
        return true;
    // Ctrl+Insert copies and Shift+Delete cuts on some desktops; neither is in the lists above everywhere.
    if (key.key() == Qt::Key_Insert)
        return key.modifiers() == Qt::ControlModifier;
    if (key.key() == Qt::Key_Delete)
        return true;
    if (isNavigationKey(key.key()))
        return true;
    return false;
}

void insertDigits(QLineEdit* box, const QString& text)
{
    const QString digits = DigitFilter::digitsOf(text);
    if (!digits.isEmpty() && !box->isReadOnly())
        box->insert(digits);
}

// Moving the caret is what ends an undo step of a QLineEdit; its own paste ends one before and after.
void endUndoStep(QLineEdit* box)
{
    const int caret = box->cursorPosition();
    if (box->text().isEmpty())
        return;
    box->setCursorPosition(caret > 0 ? caret - 1 : caret + 1);
    box->setCursorPosition(caret);
}

// Inserts the digits of text as one undo step of its own, in place of the selection, as a paste does.
void pasteText(QLineEdit* box, const QString& text)
{
    const QString digits = DigitFilter::digitsOf(text);
    if (digits.isEmpty() || box->isReadOnly())
        return;
    if (box->hasSelectedText()) {
        const int start = box->selectionStart();
        const int length = static_cast<int>(box->selectedText().size());
        const bool caretAtStart = box->cursorPosition() == start;
        endUndoStep(box);
        if (caretAtStart)
            box->setSelection(start + length, -length);
        else
            box->setSelection(start, length);
    } else {
        endUndoStep(box);
    }
    box->insert(digits);
    endUndoStep(box);
}

void pasteDigits(QLineEdit* box, QClipboard::Mode mode = QClipboard::Clipboard)
{
    pasteText(box, QGuiApplication::clipboard()->text(mode));
}

// The box's own context menu, its paste filtered like any other.
void showContextMenu(QLineEdit* box, const QPoint& globalPos)
{
    QPointer<QMenu> menu = box->createStandardContextMenu();
    // Newer Qt names the action; this one is known by its (translated) caption.
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* a : menu->actions()) {
        if (a->objectName() == QLatin1String("edit-paste") ||
            a->text().section(QLatin1Char('\t'), 0, 0) == caption) {
            a->setObjectName(QStringLiteral("edit-paste"));
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            QObject::connect(a, &QAction::triggered, box, [box] { pasteDigits(box); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace

QString DigitFilter::digitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (const QChar d = digitOf(c); !d.isNull())
            digits += d;
    }
    return digits;
}

void DigitFilter::install(QLineEdit* box)
{
    // Typing through an input method would bypass the key filter.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->installEventFilter(this);
}

bool DigitFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.matches(QKeySequence::Paste) ||
            (key.key() == Qt::Key_Insert && key.modifiers() == Qt::ShiftModifier)) {
            pasteDigits(box);
            return true;
        }
        if (passes(key))
            return false;
        const Qt::KeyboardModifiers chord =
            key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const QString text = key.text();
        if (chord == Qt::NoModifier && text.size() == 1 && !digitOf(text[0]).isNull()) {
            if (text[0].unicode() < 0x80)
                return false;
            insertDigits(box, text);
            return true;
        }
        // Any other key press (letters, signs, Enter) types nothing here; the window's shortcuts still get
        // theirs, as the box does not claim them.
        return true;
    }
    case QEvent::ShortcutOverride: {
        // Claim paste, so that it reaches the box (and this filter) as a key press.
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.matches(QKeySequence::Paste)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu:
        showContextMenu(box, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonRelease: {
        // The middle button pastes the selection on X11.
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
            box->deselect();
            box->setCursorPosition(box->cursorPositionAt(mouse.position().toPoint()));
            pasteDigits(box, QClipboard::Selection);
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A move within the box keeps the box's own handling: it holds digits already.
        if (drop->source() == box)
            return false;
        const QString digits = digitsOf(drop->mimeData()->text());
        if (digits.isEmpty() || box->isReadOnly()) {
            drop->ignore();
            return true;
        }
        box->deselect();
        box->setCursorPosition(box->cursorPositionAt(drop->position().toPoint()));
        pasteText(box, digits);
        box->setFocus(Qt::MouseFocusReason);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    case QEvent::InputMethod:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace lindquay
