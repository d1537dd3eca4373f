#pragma once
#include <QString>
#include <exception>
#include <string>

// A failing step raises this: the engine's or our own error number, where it happened, and a
// description that is shown to the user as it stands.
class AppError : public std::exception {
public:
    AppError(int number, QString source, QString description)
        : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
          m_what(m_description.toStdString())
    {}

    int number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    QString m_source;
    QString m_description;
    std::string m_what;
};
