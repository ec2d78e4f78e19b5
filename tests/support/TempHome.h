// SPDX-License-Identifier: MIT
// A throwaway installation folder and private configuration folder for one test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempHome final {
public:
    // Points the installation folder and XDG_CONFIG_HOME at fresh temporary folders.
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // Ends with "/".
    QString path() const;
    QString file(const QString& name) const { return path() + name; }

    void writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;
    // The log's lines without their time stamps.
    QStringList logMessages() const;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    QByteArray m_oldConfig;
    bool m_hadConfig;
};
