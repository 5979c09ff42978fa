#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace lindquay {

// One window per user (and settings folder): a second "lindquay FILE..." hands its files to the window
// already open, over a local socket in the user's own runtime folder, instead of opening a window of its own.
class SingleInstance : public QObject
{
public:
    explicit SingleInstance(QObject* parent = nullptr);

    // Gives files to a window already open; true when one took them.
    static bool handOver(const QStringList& files);
    // From now on, files that later starts hand over go to filesArrived (none for a start without files).
    // False when the socket cannot be made (the window works alone then).
    bool listen(std::function<void(const QStringList&)> filesArrived);

    static QString socketName();

private:
    QLocalServer* server_ = nullptr;
};

} // namespace lindquay
