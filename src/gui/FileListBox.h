#pragma once

#include <QListWidget>
#include <QUrl>

namespace lindquay {

// The file list: takes drops of files and folders from the file manager, and reports a right press instead of
// letting it change the selection.
class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

signals:
    void rightPressed(const QPoint& globalPos);
    void urlsDropped(const QList<QUrl>& urls);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace lindquay
