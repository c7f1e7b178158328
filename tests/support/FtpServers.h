// Real FTP servers for tests, on 127.0.0.1 with ephemeral ports, started and stopped by the
// test: pyftpdlib with an account, optional explicit TLS and scripted faults, and vsftpd
// (anonymous, TLS that requires session reuse on data connections, explicit or implicit).
// Header-only.
#pragma once

#include "CertTestUtils.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "services/ExtFtp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

using namespace Qt::StringLiterals;

// pyftpdlib as "python3 script --root R --cmdlog L --password P [--cert C --key K]
// [--fault drop|die|failwrite|droplist] [--host H] [--nomlsd] [--dots] [--nolistopts]
// [--drop-after CMD] [--drop-before CMD] [--keep NAME] [--reply CMD=TEXT]... [--start DIR]
// [--unquote]": one account "tester" on R, every command written to L (PASS without its
// argument), "PORT n" printed when it listens. Faults: "drop" breaks the first download after
// 1 MiB, "die" ends the server there, "failwrite" fails every upload, "droplist" closes the
// control connection at the first listing. "--nomlsd": a server without MLST and MLSD (LIST
// only); "--dots": listings show "." and ".." as well; "--nolistopts": LIST refuses options such
// as "-a". The first CMD of the server's life (CMD:N the N-th) closes the control
// connection without a reply, carried out (--drop-after) or not (--drop-before); DELE of a file
// named NAME is refused; a CMD that succeeds is answered with TEXT instead of its own reply
// (Python escapes such as \xff give raw bytes); a login starts in DIR; --unquote takes names in
// double quotes as servers that accept quoted names do. Hostile servers: "--late CMD[:N]=S"
// carries the command out and answers it S seconds late, the whole server standing still
// meanwhile (later commands are answered in order after it); "--stall CMD[:N]" never confirms
// the end of that transfer; "--flood CMD[:N]=MODE" answers that command without end: "lines"
// (continuation lines as fast as they go), "line" (one line without a break), "slow" (a
// continuation line every 0.2 s), "listing" (a listing of CMD, LIST or MLSD, without end);
// "--intrude" makes a connection from 127.0.0.2 to the address of every PORT and EPRT, sends
// "forged" on it and closes it, before the server's own data connection. The end of the session
// of a stalled transfer is logged as "STALLED SESSION CLOSED".
inline const char* const PyFtpServerScript = R"PY(
import argparse, codecs, os, socket, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, asynchat
from pyftpdlib.servers import FTPServer
from pyftpdlib.filesystems import AbstractedFS

ap = argparse.ArgumentParser()
ap.add_argument('--root'); ap.add_argument('--cmdlog'); ap.add_argument('--cert')
ap.add_argument('--key'); ap.add_argument('--fault', default='')
ap.add_argument('--host', default='127.0.0.1'); ap.add_argument('--password')
ap.add_argument('--nomlsd', action='store_true'); ap.add_argument('--dots', action='store_true')
ap.add_argument('--nolistopts', action='store_true')
ap.add_argument('--drop-after', default=''); ap.add_argument('--drop-before', default='')
ap.add_argument('--keep', default=''); ap.add_argument('--reply', action='append', default=[])
ap.add_argument('--start', default=''); ap.add_argument('--unquote', action='store_true')
ap.add_argument('--late', default=''); ap.add_argument('--stall', default='')
ap.add_argument('--flood', default=''); ap.add_argument('--intrude', action='store_true')
a = ap.parse_args()
opens = [0]
listings = [0]
seen = {}
replies = {}
for r in a.reply:
    k, v = r.split('=', 1)
    replies[k.upper()] = codecs.escape_decode(v.encode())[0]

class Faulty:
    """A file that fails after its first MiB: the data connection is dropped, or the whole
    server dies, or every write fails."""
    def __init__(self, f): self._f = f; self._n = 0
    def __getattr__(self, n): return getattr(self._f, n)
    def read(self, n=-1):
        d = self._f.read(n); self._n += len(d)
        if self._n > 1 << 20:
            if a.fault == 'die': os._exit(0)
            raise OSError('dropped by the test')
        return d
    def write(self, d): raise OSError('disk failed in the test')

class FS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if a.fault in ('drop', 'die') and 'r' in mode:
            opens[0] += 1
            if a.fault == 'die' or opens[0] == 1: return Faulty(f)
        if a.fault == 'failwrite' and ('w' in mode or 'a' in mode): return Faulty(f)
        return f
    def listdir(self, path):
        names = super().listdir(path)
        return ['.', '..'] + names if a.dots else names

def is_nth(choice, cmd):
    """A choice "CMD[:N]" names this command: the N-th (default first) of the server's life."""
    name, _, n = choice.partition(':')
    return bool(cmd) and cmd == name.upper() and seen[cmd] == int(n or 1)

class Endless:
    def more(self):
        return b'type=file;size=1;modify=20240101000000; endless.txt\r\n' * 1024

def flood(sock, how):
    sock.setblocking(True)
    try:
        if how == 'line':
            sock.sendall(b'250-')
            while True: sock.sendall(b'x' * 65536)
        sock.sendall(b'250-begin\r\n')
        while True:
            if how == 'slow':
                time.sleep(0.2); sock.sendall(b' one more line\r\n')
            else:
                sock.sendall(b' more and more lines\r\n' * 4096)
    except OSError:
        pass

def intrude(cmd, arg):
    if cmd == 'PORT':
        n = arg.split(',')
        host, port = '.'.join(n[:4]), int(n[4]) * 256 + int(n[5])
    else:
        d = arg[0]; host, port = arg.split(d)[2], int(arg.split(d)[3])
    c = socket.create_connection((host, port), source_address=('127.0.0.2', 0))
    c.sendall(b'forged\r\n'); c.close()

if a.cert:
    from pyftpdlib.handlers import TLS_FTPHandler as Base
else:
    Base = FTPHandler

class H(Base):
    closing = False
    override = None
    def pre_process_command(self, line, cmd, arg):
        with open(a.cmdlog, 'a') as f:
            f.write(cmd + ('\n' if cmd == 'PASS' else ' ' + (arg or '') + '\n'))
        if a.fault == 'droplist' and cmd in ('LIST', 'MLSD'):
            listings[0] += 1
            if listings[0] == 1:
                self.close(); return
        if a.unquote and arg and len(arg) >= 2 and arg[0] == '"' and arg[-1] == '"':
            arg = arg[1:-1].replace('""', '"')
        seen[cmd] = seen.get(cmd, 0) + 1
        for drop, before in ((a.drop_before, True), (a.drop_after, False)):
            name, _, nth = drop.partition(':')
            if cmd and cmd == name and seen[cmd] == int(nth or 1):
                if before:
                    self.close(); return
                self.closing = True
        if cmd == 'DELE' and a.keep and os.path.basename(arg or '') == a.keep:
            self.respond('550 Permission denied.'); return
        if a.nolistopts and cmd == 'LIST' and (arg or '').startswith('-'):
            self.respond('501 Options are not supported.'); return
        self.override = replies.get(cmd)
        if a.late and is_nth(a.late.partition('=')[0], cmd):
            self.late = float(a.late.partition('=')[2])
        if a.stall and is_nth(a.stall, cmd):
            self.stall = True
        if a.flood and is_nth(a.flood.partition('=')[0], cmd):
            how = a.flood.partition('=')[2]
            if how == 'listing':
                self.push_dtp_data(Endless(), isproducer=True, cmd=cmd); return
            flood(self.socket, how); self.close(); return
        if a.intrude and cmd in ('PORT', 'EPRT'):
            intrude(cmd, arg)
        return super().pre_process_command(line, cmd, arg)
    late = None
    stall = stalled = False
    def on_disconnect(self):
        if self.stalled:
            with open(a.cmdlog, 'a') as f: f.write('STALLED SESSION CLOSED\n')
    def on_login(self, username):
        if a.start: self.fs.cwd = a.start
    def respond(self, resp, *args, **kwargs):
        if self.late is not None:
            delay, self.late = self.late, None
            time.sleep(delay)
        if self.stall and resp.startswith('226'):
            self.stall = False; self.stalled = True; return
        if self.closing:
            self.closing = False; self.close(); return
        if self.override is not None and resp.startswith('2'):
            data, self.override = self.override, None
            asynchat.async_chat.push(self, data + b'\r\n'); return
        return super().respond(resp, *args, **kwargs)

au = DummyAuthorizer()
au.add_user('tester', a.password, a.root, perm='elradfmwMT')
H.authorizer = au
if a.nomlsd:
    H.proto_cmds = {k: v for k, v in H.proto_cmds.items() if k not in ('MLSD', 'MLST')}
H.abstracted_fs = FS
H.permit_privileged_ports = False
# The faults live in the file reads, which sendfile() would bypass.
H.use_sendfile = False
if a.cert:
    H.certfile = a.cert; H.keyfile = a.key
    H.tls_control_required = True; H.tls_data_required = True
try:
    server = FTPServer((a.host, 0), H)
except OSError as e:
    print('NOBIND', e, flush=True); sys.exit(3)
print('PORT', server.address[1], flush=True)
server.serve_forever()
)PY";

// The connection to a server of PyFtpServerScript on 127.0.0.1: its account "tester", the
// protocol log on, time-outs of 10 s.
inline TFtpConnectParams PyFtpParams(int port, const QString& password)
{
    TFtpConnectParams p;
    p.Host = u"127.0.0.1"_s;
    p.Port = port;
    p.Username = u"tester"_s;
    p.Password = TSecretText(password);
    p.WriteLog = true;
    p.ConnTimeout = 10000;
    p.ResponseTimeOut = 10000;
    return p;
}

inline bool HavePython(const char* module)
{
    QProcess p;
    p.start(Python, {u"-c"_s, u"import "_s + QString::fromLatin1(module)});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A port on 127.0.0.1 where nothing listens now: bound by python and released again.
inline int FreePort()
{
    return QString::fromLatin1(RunTool(Python,
                                       {u"-c"_s,
                                        u"import socket; s=socket.socket(); "
                                        u"s.bind(('127.0.0.1',0)); "
                                        u"print(s.getsockname()[1])"_s}))
        .trimmed()
        .toInt();
}

// A server process of the test, stopped with it.
class TServer
{
public:
    ~TServer() { Stop(); }
    void Stop()
    {
        if (FProcess) {
            FProcess->kill();
            FProcess->waitForFinished(10000);
            FProcess.reset();
        }
    }
    // Starts Program and reads the port from its "PORT n" line; 0 when it could not listen.
    int Start(const QString& program, const QStringList& args)
    {
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::SeparateChannels);
        FProcess->start(program, args);
        EXPECT_TRUE(FProcess->waitForStarted());
        for (int i = 0; i < 600; ++i) {
            // Only whole lines: the port may arrive in two pieces.
            if (!FProcess->canReadLine())
                FProcess->waitForReadyRead(100);
            while (FProcess->canReadLine()) {
                const QByteArray line = FProcess->readLine().trimmed();
                if (line.startsWith("PORT "))
                    return line.mid(5).toInt();
                if (line.startsWith("NOBIND"))
                    return 0;
            }
            if (FProcess->state() == QProcess::NotRunning)
                break;
        }
        ADD_FAILURE() << "server did not start: " << FProcess->readAllStandardError().toStdString();
        return 0;
    }
    bool Running() const { return FProcess && FProcess->state() == QProcess::Running; }

private:
    std::unique_ptr<QProcess> FProcess;
};

// A test on pyftpdlib: a scratch folder with the server's root, its command log and the
// client's protocol log; skipped when pyftpdlib is missing.
class TPyFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HavePython("pyftpdlib"))
            GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        FRoot = FTmp.filePath(u"root"_s);
        QDir().mkpath(FRoot);
        FCmdLog = FTmp.filePath(u"commands.log"_s);
        FProtoLog = FTmp.filePath(u"QvFtp.log"_s);
    }

    // The server script written to the scratch folder and the arguments that start it on
    // FRoot with the account "tester" of Password; further switches go after them.
    QStringList PyServerArgs(const QString& password) const
    {
        const QString script = FTmp.filePath(u"server.py"_s);
        WriteFile(script, PyFtpServerScript);
        return {script, u"--root"_s, FRoot, u"--cmdlog"_s, FCmdLog, u"--password"_s, password};
    }

    QTemporaryDir FTmp;
    QString FRoot, FCmdLog, FProtoLog;
    TServer FServer;
};

// vsftpd in the foreground: anonymous logins on Root (which must not be writable; a
// writable folder inside takes the uploads), TLS required on control and data connections with
// session reuse (or plain FTP only), the certificate "vs" made in Dir. Skips when vsftpd is not
// installed.
class TVsftpd
{
public:
    ~TVsftpd() { Stop(); }
    static QString Program()
    {
        return QStandardPaths::findExecutable(u"vsftpd"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    }
    void Stop()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    // The port, 0 when it did not start. Dir holds the configuration, certificate and log.
    // Without Tls the server speaks plain FTP only.
    int Start(const QString& dir, const QString& root, bool implicitTls, bool tls = true)
    {
        QDir().mkpath(dir + u"/empty"_s);
        Cert = MakeCertificate(dir, u"vs"_s, u"/CN=127.0.0.1"_s);
        LogFile = dir + u"/vsftpd.log"_s;
        const int port = FreePort();
        const QString conf = dir + u"/vsftpd.conf"_s;
        QString text
            = uR"(listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=%1
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=%2
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
ftp_username=ftp
secure_chroot_dir=%3
seccomp_sandbox=NO
ssl_enable=%8
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_tlsv1=YES
ssl_ciphers=HIGH
ssl_sslv2=NO
ssl_sslv3=NO
implicit_ssl=%4
rsa_cert_file=%5
rsa_private_key_file=%6
pasv_enable=YES
xferlog_enable=YES
vsftpd_log_file=%7
log_ftp_protocol=YES
)"_s.arg(port)
                  .arg(root, dir + u"/empty"_s, implicitTls ? u"YES"_s : u"NO"_s, Cert.PemFile,
                       dir + u"/vs.key"_s, LogFile, tls ? u"YES"_s : u"NO"_s);
        WriteFile(conf, text.toUtf8());
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Program(), {conf});
        EXPECT_TRUE(FProcess.waitForStarted());
        // Ready when it accepts connections.
        for (int i = 0; i < 100; ++i) {
            QProcess probe;
            probe.start(
                Python,
                {u"-c"_s,
                 u"import socket; socket.create_connection(('127.0.0.1',%1),1)"_s.arg(port)});
            probe.waitForFinished(5000);
            if (probe.exitCode() == 0)
                return port;
            if (FProcess.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "vsftpd did not start: " << FProcess.readAll().toStdString();
        return 0;
    }

    TTestCertificate Cert;
    QString LogFile;

private:
    QProcess FProcess;
};

} // namespace qv::test
