#pragma once
// Points HOME and the XDG folders at a fresh temporary folder for the life
// of the object, so tests never touch the real user's files.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <string>

namespace quillo::test {

class TempHome {
public:
    TempHome()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::make_pair(true, std::string(old))
                                : std::make_pair(false, std::string());
        }
        const QString root = m_dir.path();
        Set("HOME", root + QStringLiteral("/home"));
        Set("XDG_CONFIG_HOME", root + QStringLiteral("/home/.config"));
        Set("XDG_CACHE_HOME", root + QStringLiteral("/home/.cache"));
        Set("XDG_DATA_HOME", root + QStringLiteral("/home/.local/share"));
        Set("XDG_STATE_HOME", root + QStringLiteral("/home/.local/state"));
        QDir().mkpath(root + QStringLiteral("/home"));
    }
    ~TempHome()
    {
        for (const auto& [name, value] : m_saved) {
            if (value.first)
                ::setenv(name.c_str(), value.second.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // False when the temporary folder could not be made.
    bool Valid() const { return m_dir.isValid(); }
    QString Home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString Root() const { return m_dir.path(); }

private:
    static void Set(const char* name, const QString& value)
    {
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    }
    QTemporaryDir m_dir;
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

} // namespace quillo::test
