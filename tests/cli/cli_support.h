/*
 * Starts the built kestrova-cli as a child process and returns its exit code and both output
 * streams as text.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrova::test {

struct CliResult {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs the built kestrova-cli with `args` (a fixed environment, no real home folder).
inline CliResult run_cli(const QStringList& args, const QProcessEnvironment& extra = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KESTROVA_PUBLIC_PROFILE_DIR"));
    // Added last, so a name in extra replaces the inherited value, even when the new value is
    // empty.
    for (const auto& k : extra.keys()) env.insert(k, extra.value(k));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTROVA_BINARY_DIR "/src/cli/kestrova-cli"), args);
    p.waitForFinished(60000);
    CliResult r;
    // A crashed child gives -1, which cannot be mistaken for an exit code the tests expect.
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace kestrova::test
