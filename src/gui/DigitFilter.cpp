#include "gui/DigitFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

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

// Whether a key press may reach the box.
bool passes(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Backspace)
        return true;
    const Qt::KeyboardModifiers chord =
        key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl/Shift+Insert copy and paste, Shift+Delete cuts.
    if (key.key() == Qt::Key_Insert)
        return false;
    if (key.key() == Qt::Key_Delete)
        return !(key.modifiers() & Qt::ShiftModifier);
    if (isNavigationKey(key.key()))
        return true;
    const QString text = key.text();
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))
        return chord == Qt::NoModifier;
    return false;
}

} // namespace

void DigitFilter::install(QLineEdit* box)
{
    // Typing through an input method would bypass the key filter.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->installEventFilter(this);
}

bool DigitFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return !passes(*static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride:
        // Let the box's own shortcuts (Ctrl+V, Ctrl+C, ...) reach it as key presses, where they are dropped.
        if (!passes(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::InputMethod:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace lindquay
