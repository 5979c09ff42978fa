#pragma once

#include <QListWidget>
#include <QUrl>

namespace lindquay {

// The file list: several entries can be selected; a path too long for the list is cut in its middle, so the
// file name stays in view, and every entry shows its whole path as a tooltip. It takes drops of files and
// folders from the file manager, reports a right press instead of letting it change the selection, and
// reports the Delete key.
class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    // The selected rows, in list order.
    QList<int> selectedRows() const;

signals:
    void rightPressed(const QPoint& globalPos);
    void urlsDropped(const QList<QUrl>& urls);
    void deletePressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace lindquay
