#pragma once

#include "commands/Panel.h"
#include "gui/StoredValue.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace lindquay {

// The panel of one command: builds its controls, reads them into the core's Panel when the run button is
// pressed, and lists the values it keeps between runs.
class CommandPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CommandPanel(QWidget* parent = nullptr) : QWidget(parent) {}

    // The caption of the command's option button, which also titles the panel's frame.
    virtual QString caption() const = 0;
    // The entries as the controls hold them now.
    virtual Panel read() const = 0;
    // The values kept in the settings section "Controls", in the order they are restored; each key is the
    // object name of its control (StoredValue.h), without the section.
    virtual QList<StoredValue> storedValues() { return {}; }
    // Called once the window has been created (restoring settings no longer moves the caret).
    virtual void windowLoaded() {}

    // Set by the window: runs the job as "处理" does, for a button of the panel's own (Convert's "检测").
    std::function<void()> requestRun;
};

} // namespace lindquay
