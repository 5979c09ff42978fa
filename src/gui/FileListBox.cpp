#include "gui/FileListBox.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace lindquay {

namespace {

// Makes every entry as wide as the list, so that a long path is cut (in the middle) instead of pushing the
// file name behind a scroll bar. All entries are one line of the same height, so the list lays out tens of
// thousands of them at once.
class FitWidthDelegate : public QStyledItemDelegate
{
public:
    explicit FitWidthDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(view_->viewport()->width());
        return size;
    }

private:
    QListView* view_;
};

} // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    // Files and folders dropped from outside are added; entries dragged within the list move.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setItemDelegate(new FitWidthDelegate(this));
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // However an entry got in (added, dropped, moved), it shows its whole path as a tooltip.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int i = first; i <= last; ++i) {
                    if (QListWidgetItem* entry = item(i); entry->toolTip() != entry->text())
                        entry->setToolTip(entry->text());
                }
            });
}

QList<int> FileListBox::selectedRows() const
{
    // From the selection's ranges: QItemSelectionModel::selectedRows() takes seconds for thousands of them.
    QList<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void FileListBox::moveSelectedTo(int row)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    row = std::clamp(row, 0, count());
    // Built anew in one pass, as removing and inserting thousands of entries one by one would take seconds.
    QStringList moved, before, after;
    int next = 0;
    for (int i = 0; i < count(); ++i) {
        const QString text = item(i)->text();
        if (next < rows.size() && rows[next] == i) {
            moved << text;
            ++next;
        } else {
            (i < row ? before : after) << text;
        }
    }
    clear();
    addItems(before + moved + after);
    QItemSelection selection;
    selection.select(model()->index(static_cast<int>(before.size()), 0),
                     model()->index(static_cast<int>(before.size() + moved.size()) - 1, 0));
    setCurrentRow(static_cast<int>(before.size()), QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(static_cast<int>(before.size())));
}

void FileListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit rightPressed(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void FileListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        emit moveRequested(event->key() == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::ShiftModifier && event->key() == Qt::Key_F10) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FileListBox::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's right press has shown the menu already; from the keyboard it opens at the current entry.
    if (event->reason() == QContextMenuEvent::Mouse) {
        event->accept();
        return;
    }
    QPoint at = viewport()->rect().center();
    if (QListWidgetItem* entry = currentItem())
        at = visualItemRect(entry).center();
    emit rightPressed(viewport()->mapToGlobal(at));
    event->accept();
}

void FileListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this) {
        QListWidget::dragEnterEvent(event);
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this) {
        // The view draws where the entries would go.
        QListWidget::dragMoveEvent(event);
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

int FileListBox::dropRow(const QPoint& pos) const
{
    const QModelIndex at = indexAt(pos);
    if (!at.isValid())
        return count();
    const QRect place = visualRect(at);
    return pos.y() < place.center().y() ? at.row() : at.row() + 1;
}

void FileListBox::dropEvent(QDropEvent* event)
{
    if (event->source() == this) {
        moveSelectedTo(dropRow(event->position().toPoint()));
        // The entries have moved here; a move action would make the drag remove them from their old rows.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
        return;
    }
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit urlsDropped(event->mimeData()->urls());
}

} // namespace lindquay
