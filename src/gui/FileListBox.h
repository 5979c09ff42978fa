#pragma once

#include <QListWidget>
#include <QUrl>

namespace lindquay {

// The file list: several entries can be selected; a path too long for the list is cut in its middle, so the
// file name stays in view, and every entry shows its whole path as a tooltip. It takes drops of files and
// folders from the file manager, reports a right press instead of letting it change the selection, and
// reports the Delete key. Its entries can be dragged to another place in the list; Alt+Up and Alt+Down ask
// to move the selected ones, and the Menu key and Shift+F10 ask for the pop-up menu as a right press does.
class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    // The selected rows, in list order.
    QList<int> selectedRows() const;
    // Moves the selected entries, in their order, to stand before the entry at row (count(): at the end);
    // they stay selected.
    void moveSelectedTo(int row);

    QSize sizeHint() const override { return {420, 170}; }

signals:
    void rightPressed(const QPoint& globalPos);
    void urlsDropped(const QList<QUrl>& urls);
    void deletePressed();
    void moveRequested(int step);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The row before which entries dropped at pos go.
    int dropRow(const QPoint& pos) const;
};

} // namespace lindquay
