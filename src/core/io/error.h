#pragma once

#include <QString>

#include <stdexcept>

namespace kestrova {

// A failure at an edge of the system (files, network, formats). `kind` names the failure
// class; it is what the outcome memory stores as the error class.
class Error : public std::runtime_error {
public:
    Error(QString kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(std::move(kind)), message_(message) {}

    const QString& kind() const noexcept { return kind_; }
    const QString& message() const noexcept { return message_; }

private:
    QString kind_;
    QString message_;
};

}  // namespace kestrova
