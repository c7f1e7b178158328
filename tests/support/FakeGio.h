// A stand-in for gio on PATH, for the tests of share connections: it records its arguments,
// environment and what it reads, and mounts into the gvfs folder. Header-only.
#pragma once

#include "platform/NetShares.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qv::test {

// A stand-in for gio that records its arguments, environment and what it reads, and talks like
// gio: it asks for user, domain and password and mounts into the gvfs folder when the password
// is "secret"; after a wrong one it asks again.
inline const char* FakeGioScript = R"(#!/bin/sh
log="$FAKE_GIO_LOG"
printf 'ARGV' >> "$log"; for a in "$@"; do printf ' [%s]' "$a" >> "$log"; done; echo >> "$log"
env >> "$log.env"
gvfs="$XDG_RUNTIME_DIR/gvfs"
if [ "$2" = "-u" ]; then
  for d in "$gvfs"/smb-share:*; do rm -rf "$d"; done
  exit 0
fi
case "$2" in *nohost*) echo "gio: $2: Failed to mount Windows share: Connection refused" >&2; exit 2;; esac
echo "Authentication Required"
printf 'User [root]: '
read -r user || { echo "gio: $2: Password dialog cancelled" >&2; exit 2; }
printf 'Domain [WORKGROUP]: '
read -r domain || { echo "gio: $2: Password dialog cancelled" >&2; exit 2; }
printf 'Password: '
read -r pass || { echo "gio: $2: Password dialog cancelled" >&2; exit 2; }
echo "STDIN [$user] [$domain] [$pass]" >> "$log"
dir="$gvfs/smb-share:domain=${domain:-WORKGROUP},server=nas,share=data,user=$user"
if [ -d "$dir" ]; then echo "gio: $2: Location is already mounted" >&2; exit 2; fi
if [ "$pass" = "secret" ]; then mkdir -p "$dir"; exit 0; fi
echo "Authentication Required"
printf 'User [%s]: ' "$user"
read -r again || { echo "gio: $2: Password dialog cancelled" >&2; exit 2; }
echo "AGAIN [$again]" >> "$log"
exit 2
)";

// Puts the stand-in first on PATH for the lifetime of the object and keeps the gvfs folder of
// the test's runtime folder empty before and after.
class TFakeGio
{
public:
    QTemporaryDir Bin;
    // One line per run ("ARGV [mount] [smb://…]") and per account read ("STDIN [user] [domain]
    // [password]"); the environment of each run goes to LogFile + ".env".
    const QString LogFile = Bin.filePath(QStringLiteral("log"));

    TFakeGio()
        : FOldPath(qgetenv("PATH"))
    {
        qputenv("FAKE_GIO_LOG", LogFile.toUtf8());
        QFile f(Bin.filePath(QStringLiteral("gio")));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(FakeGioScript);
            f.close();
        }
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", Bin.path().toUtf8() + ':' + FOldPath);
        QDir(TGioNetShares::DefaultGvfsRoot()).removeRecursively();
    }
    ~TFakeGio()
    {
        qputenv("PATH", FOldPath);
        QDir(TGioNetShares::DefaultGvfsRoot()).removeRecursively();
    }
    TFakeGio(const TFakeGio&) = delete;
    TFakeGio& operator=(const TFakeGio&) = delete;

    static QString Read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QStringList Log() const { return Read(LogFile).split(u'\n', Qt::SkipEmptyParts); }

private:
    QByteArray FOldPath;
};

} // namespace qv::test
