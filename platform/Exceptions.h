// Failures are exceptions carrying a class name and a message, so handlers can log
// "Class = <name>, Msg = <message>" the way the application's log lines expect.
#pragma once

#include <QString>
#include <stdexcept>

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message);
    virtual QString className() const { return QStringLiteral("Exception"); }
    QString message() const { return QString::fromUtf8(what()); }
};

#define ZEQ_EXCEPTION_CLASS(Name, Base)                                                                      \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        QString className() const override { return QStringLiteral(#Name); }                                 \
    };

ZEQ_EXCEPTION_CLASS(EOSError, Exception)
ZEQ_EXCEPTION_CLASS(EInOutError, Exception)
ZEQ_EXCEPTION_CLASS(EFCreateError, EInOutError)
ZEQ_EXCEPTION_CLASS(EFOpenError, EInOutError)
ZEQ_EXCEPTION_CLASS(EConvertError, Exception)
ZEQ_EXCEPTION_CLASS(ESocketError, Exception)

// The class name of any exception: ours carry one, others are named by their standard type.
QString ExceptionClassName(const std::exception& e);
QString ExceptionMessage(const std::exception& e);
