/*
 * Gives exceptions a class name and a message for logging, asking the application's own type first
 * and matching others by dynamic_cast.
 */
#include "platform/Exceptions.h"

#include <new>
#include <typeinfo>

// toStdString encodes as UTF-8, which message() and ExceptionMessage decode again.
Exception::Exception(const QString& message) : std::runtime_error(message.toStdString()) {}

QString ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->className();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("EOutOfMemory");
    if (dynamic_cast<const std::out_of_range*>(&e))
        return QStringLiteral("ERangeError");
    if (dynamic_cast<const std::invalid_argument*>(&e))
        return QStringLiteral("EConvertError");
    return QStringLiteral("Exception");
}

QString ExceptionMessage(const std::exception& e) {
    return QString::fromUtf8(e.what());
}
