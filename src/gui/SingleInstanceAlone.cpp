// Without Qt's local sockets there is no window to hand files to: every start opens its own.
#include "gui/SingleInstance.h"

namespace lindquay {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

bool SingleInstance::handOver(const QStringList&)
{
    return false;
}

bool SingleInstance::listen(std::function<void(const QStringList&)>)
{
    return false;
}

QString SingleInstance::socketName()
{
    return {};
}

} // namespace lindquay
