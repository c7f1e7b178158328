/*
 * Turns a task into a flat map of texts, so that a test can compare two tasks with one equality
 * check, and writes text files in a chosen encoding as input for readers. Describe converts flags,
 * numbers and times through small lambdas, joins nested settings into one entry each, and gives
 * each source directory its own group of keys. The map sorts by key, so the order of the
 * assignments has no effect on a comparison. WriteWithPython leaves the encoding to a Python
 * process, so the bytes of such a file come from Python's codecs and not from Qt's.
 */
#pragma once

#include "task/TaskData.h"

#include "TestUtils.h"

#include <QFile>
#include <QMap>
#include <QString>

namespace qv::test {

using namespace Qt::StringLiterals;

// Every field of a task as "name" -> text, sources as "Dir<i>.<field>", so that tables and
// round trips compare all of them.
inline QMap<QString, QString> Describe(const TTaskData& t)
{
    QMap<QString, QString> m;
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    // The parameter is 64 bits wide, so large byte counts are not cut. Plain enums convert to it
    // by themselves; an enum class would need a cast.
    const auto n = [](qint64 v) { return QString::number(v); };
    // Fixed notation with six decimals: 0.25 gives "0.250000". Values that differ only further
    // behind, such as 1.0 and 1.0000001, give the same text and count as equal.
    const auto d = [](double v) { return QString::number(v, 'f', 6); };
    // A field is compared only if it has a line here. The key must be unique, because assigning to
    // a key a second time replaces the first value silently.
    m[u"TaskNote"_s] = t.TaskNote;
    m[u"TaskPwd"_s] = t.TaskPwd;
    m[u"BuFtp"_s] = b(t.BuFtp);
    m[u"Destination"_s] = t.Destination;
    m[u"DriveId"_s] = t.DriveId;
    const TFtpParams& f = t.FtpPar;
    // All parts share one key, so a mismatch prints the whole string and the position between the
    // bars tells which setting differs. Append new settings in a fixed place, since both sides are
    // compared by position.
    m[u"Ftp"_s] = QStringList {f.Host,
                               f.Username,
                               f.Password,
                               f.Directory,
                               f.InvalidChars,
                               f.Fingerprint,
                               n(f.Port),
                               n(f.SecureMode),
                               n(f.TimeOffset),
                               b(f.UseTimeOffset),
                               n(f.ConnTimeout),
                               n(f.ConnAttempts),
                               n(f.ResponseTimeOut),
                               n(f.CertVerify),
                               n(f.KeepAlive),
                               b(f.Quotes),
                               b(f.Passive),
                               b(f.UseHost),
                               b(f.WriteLog),
                               b(f.ForceUtf8),
                               b(f.UseIPv6),
                               b(f.UseExts),
                               b(f.UseOpts),
                               n(f.CaseMode)}
                      .join(u'|');
    // The proxy belongs to the FTP settings but has its own key, so a difference there is told
    // apart from one in the server's values.
    m[u"FtpProxy"_s] = QStringList {f.Proxy.Server, f.Proxy.Username, f.Proxy.Password,
                                    n(f.Proxy.Port), n(f.Proxy.Mode)}
                           .join(u'|');
    m[u"DestMode"_s] = n(t.DestMode);
    m[u"ZipName"_s] = t.ZipName;
    m[u"UserZipName"_s] = t.UserZipName;
    m[u"MaxZipSize"_s] = n(t.MaxZipSize);
    m[u"ClearDest"_s] = b(t.ClearDest);
    m[u"UseArch"_s] = b(t.UseArch);
    m[u"ArchBit"_s] = b(t.ArchBit);
    m[u"OnlyArch"_s] = b(t.OnlyArch);
    m[u"Compress"_s] = b(t.Compress);
    m[u"CompressAsZip"_s] = b(t.CompressAsZip);
    // The order of the entries counts: "zip,jpg" and "jpg,zip" are different texts.
    m[u"AktNoComp"_s] = t.AktNoComp.join(u',');
    m[u"Encrypt"_s] = n(t.Encrypt);
    m[u"EncryptFilenames"_s] = b(t.EncryptFilenames);
    m[u"EncChg"_s] = b(t.EncChg);
    m[u"FixPassword"_s] = b(t.FixPassword);
    m[u"CryptPwd"_s] = t.CryptPwd;
    m[u"DeleteFile"_s] = b(t.DeleteFile);
    m[u"DelSourceDelDir"_s] = n(t.DelSourceDelDir);
    m[u"Verify"_s] = b(t.Verify);
    m[u"UseVss"_s] = b(t.UseVss);
    m[u"CopySummary"_s] = b(t.CopySummary);
    m[u"CopyAltStreams"_s] = b(t.CopyAltStreams);
    m[u"CopyPermissions"_s] = b(t.CopyPermissions);
    m[u"CreationTime"_s] = b(t.CreationTime);
    m[u"CopyNoAttributes"_s] = b(t.CopyNoAttributes);
    m[u"EmptyDirs"_s] = b(t.EmptyDirs);
    m[u"FnMode"_s] = n(t.FnMode);
    m[u"ReplMode"_s] = n(t.ReplMode);
    // Shown as the character itself and not as its code.
    m[u"ReplChar"_s] = QString(t.ReplChar);
    m[u"TaskBufferSize"_s] = n(t.TaskBufferSize);
    m[u"CopyTimeout"_s] = n(t.CopyTimeout);
    m[u"TimeOutMax"_s] = n(t.TimeOutMax);
    m[u"MaxRate"_s] = n(t.MaxRate);
    m[u"FullSpeed"_s] = b(t.FullSpeed);
    m[u"TaskPriority"_s] = n(t.TaskPriority);
    m[u"DeltaTime"_s] = n(t.DeltaTime);
    m[u"DstIgnore"_s] = n(t.DstIgnore);
    m[u"CompareMode"_s] = n(t.CompareMode);
    m[u"IgnoreJunctions"_s] = b(t.IgnoreJunctions);
    m[u"UseJunctions"_s] = b(t.UseJunctions);
    m[u"FollowJunctions"_s] = b(t.FollowJunctions);
    m[u"ScanDirs"_s] = b(t.ScanDirs);
    m[u"NoWriteCache"_s] = b(t.NoWriteCache);
    m[u"WriteTsFile"_s] = b(t.WriteTsFile);
    m[u"SkipDir"_s] = b(t.SkipDir);
    m[u"DisplayOff"_s] = b(t.DisplayOff);
    m[u"NoVolCheck"_s] = b(t.NoVolCheck);
    m[u"TaskProtMode"_s] = n(t.TaskProtMode);
    m[u"ShowErrors"_s] = b(t.ShowErrors);
    m[u"TaskLogName"_s] = t.TaskLogName;
    m[u"MailMode"_s] = n(t.MailMode);
    const TMailData& md = t.MailData;
    m[u"Mail"_s]
        = QStringList {md.SMTP,          md.Username,   md.Password,    md.Sender,   md.ReplyTo,
                       md.Recipients,    md.Subject,    md.Attachments, md.CryptKey, n(md.Port),
                       n(md.SecureMode), n(md.LogMode), n(md.ZipMode)}
              .join(u'|');
    m[u"SyncMode"_s] = n(t.SyncMode);
    m[u"SyncBefore"_s] = b(t.SyncBefore);
    m[u"UseRecycler"_s] = b(t.UseRecycler);
    m[u"BakFiles"_s] = b(t.BakFiles);
    // Shared by BakSec and SyncSec, so both have the same layout. Empty texts keep their place:
    // mode 1, prefix "a", no suffixes and the numbers 3, 2 and 4 give "1|a|||3|2|4".
    const auto sec = [&](const TSecSettings& s) {
        return QStringList {n(s.DirMode), s.DirPrefix,  s.DirSuffix,    s.FileSuffix,
                            n(s.MaxHist), n(s.MinHist), n(s.AgeInWeeks)}
            .join(u'|');
    };
    m[u"BakSec"_s] = sec(t.BakSec);
    m[u"SyncFiles"_s] = b(t.SyncFiles);
    m[u"SyncSec"_s] = sec(t.SyncSec);
    m[u"CmdEnc"_s] = n(t.CmdEnc);
    // Shared by the commands before and after the backup. No command with both numbers zero gives
    // "|0|0", not an empty text.
    const auto prog = [&](const TExternalProg& p) {
        return QStringList {p.Command, n(p.ErrorLevel), n(p.Wait)}.join(u'|');
    };
    m[u"BuPreCmd"_s] = prog(t.BuPreCmd);
    m[u"BuPostCmd"_s] = prog(t.BuPostCmd);
    m[u"BackupCount"_s] = n(t.BackupCount);
    m[u"LastBackupTime"_s] = d(t.LastBackupTime);
    m[u"LastBackupText"_s] = t.LastBackupText;
    m[u"UserAccount"_s] = t.UserAccount;
    m[u"UserPwd"_s] = t.UserPwd;
    // Joined by line feeds, so commas and bars inside an expression do not look like separators.
    m[u"MaskExprs"_s] = t.MaskExprs.join(u'\n');
    // A task without sources gets "0" here and no "Dir<i>." keys at all.
    m[u"DirCount"_s] = n(qint64(t.SourceDirs.size()));
    for (size_t i = 0; i < t.SourceDirs.size(); ++i) {
        // The entry and its two filters below are dereferenced unchecked, so a task passed in must
        // have all of them set.
        const TExtensionList& e = *t.SourceDirs[i];
        // The first source gets "Dir0.", the next "Dir1.". Keys go by position, so the same
        // sources in another order do not compare equal.
        const QString p = u"Dir"_s + QString::number(i) + u'.';
        m[p + u"VPath"_s] = e.VPath;
        m[p + u"SPath"_s] = e.SPath;
        m[p + u"VName"_s] = e.VName;
        m[p + u"SubDirMode"_s] = n(e.SubDirMode);
        m[p + u"Selected"_s] = b(e.Selected);
        m[p + u"IsAvailable"_s] = b(e.IsAvailable);
        // The filter's text stands last, so bars inside it, as in "*.doc|*.txt", cannot shift the
        // parts before it.
        m[p + u"FFilter"_s]
            = QStringList {b(e.FFilter->Regular()), n(e.FFilter->Mode()), e.FFilter->Filter()}.join(
                u'|');
        m[p + u"EFilter"_s]
            = QStringList {b(e.EFilter->Regular()), n(e.EFilter->Mode()), e.EFilter->Filter()}.join(
                u'|');
        m[p + u"TmPeriod"_s]
            = QStringList {n(e.TmPeriod.Mode),    n(e.TmPeriod.TmRef), n(e.TmPeriod.Days),
                           d(e.TmPeriod.DayTime), d(e.TmPeriod.Dat1),  d(e.TmPeriod.Dat2)}
                  .join(u'|');
        m[p + u"SizeLimits"_s]
            = QStringList {n(e.SizeLimits.Mode), n(e.SizeLimits.MinSize), n(e.SizeLimits.MaxSize)}
                  .join(u'|');
        // These go through n and not b, so that values other than 0 and 1 stay distinguishable.
        m[p + u"Attributes"_s] = QStringList {n(e.Attributes.Archive), n(e.Attributes.ReadOnly),
                                              n(e.Attributes.Hidden), n(e.Attributes.System)}
                                     .join(u'|');
        m[p + u"InclMode"_s] = n(e.InclMode);
        // Only what Names() returns is compared, in the order in which it returns it.
        m[p + u"Include"_s] = e.Include.Names().join(u',');
        m[p + u"Exclude"_s] = e.Exclude.Names().join(u',');
        m[p + u"ICount"_s] = n(e.ICount);
        m[p + u"IBytes"_s] = n(e.IBytes);
        m[p + u"SyncCount"_s] = n(e.SyncCount);
        m[p + u"DoUpdate"_s] = b(e.DoUpdate);
        m[p + u"DirMask"_s] = e.DirMask.join(u'\n');
        m[p + u"IncludeDirs"_s] = b(e.IncludeDirs);
        m[p + u"SubDirList"_s] = e.SubDirList.Paths().join(u'\n');
    }
    return m;
}

// Writes Text (lines separated by "\n") with python in one of the encodings older and newer
// versions wrote: "utf-16" (little endian with byte-order mark), "utf-8" or "cp1252"; lines
// end with CR LF.
inline void WriteWithPython(const QString& path, const QString& text, const QString& encoding)
{
    // The text goes through standard input as UTF-8, so it does not depend on how the platform
    // encodes command lines; path and encoding arrive as argv[1] and argv[2]. For "utf-16" the
    // mark and the byte order are written out, because Python's own codec follows the machine:
    // "a\n" gives FF FE 61 00 0D 00 0A 00. Mode "wb" keeps Python from translating line ends
    // again. Text must not hold CR LF already, or the CR is doubled. A character that cp1252 lacks
    // raises an error before the file is opened.
    RunTool(
        Python,
        {QStringLiteral("-c"),
         QStringLiteral("import sys\n"
                        "path, enc = sys.argv[1], sys.argv[2]\n"
                        "text = sys.stdin.buffer.read().decode('utf-8').replace('\\n', '\\r\\n')\n"
                        "data = (b'\\xff\\xfe' + text.encode('utf-16-le')) if enc == 'utf-16' "
                        "else text.encode(enc)\n"
                        "open(path, 'wb').write(data)\n"),
         path, encoding},
        text.toUtf8());
}

} // namespace qv::test
