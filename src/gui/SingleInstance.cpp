#include "gui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace lindquay {

namespace {

// The files travel as UTF-8, each ended by NUL.
QByteArray encoded(const QStringList& files)
{
    QByteArray bytes;
    for (const QString& file : files)
        bytes += file.toUtf8() + '\0';
    return bytes;
}

QStringList decoded(const QByteArray& bytes)
{
    QStringList files;
    for (const QByteArray& part : bytes.split('\0')) {
        if (!part.isEmpty())
            files << QString::fromUtf8(part);
    }
    return files;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QString SingleInstance::socketName()
{
    // The runtime folder is the user's alone (0700); the settings folder's hash keeps apart windows that
    // keep their settings apart.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(config.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("lindquay-") + tag + QStringLiteral(".socket"));
}

bool SingleInstance::handOver(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(encoded(files));
    socket.disconnectFromServer();
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(3000);
}

bool SingleInstance::listen(std::function<void(const QStringList&)> filesArrived)
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on the socket: what is there is left by a window that ended without removing it.
    QLocalServer::removeServer(socketName());
    if (!server_->listen(socketName()))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this, filesArrived] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto* received = new QByteArray;
            connect(socket, &QLocalSocket::readyRead, socket,
                    [socket, received] { *received += socket->readAll(); });
            connect(socket, &QLocalSocket::disconnected, this, [socket, received, filesArrived] {
                *received += socket->readAll();
                const QStringList files = decoded(*received);
                delete received;
                socket->deleteLater();
                filesArrived(files);
            });
        }
    });
    return true;
}

} // namespace lindquay
