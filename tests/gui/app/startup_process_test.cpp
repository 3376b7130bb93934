// The desktop program as a process: a fresh data folder gets its profile file at start,
// and an unreadable profile file is left exactly as it was while the owner is asked.

#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

using kestrova::test::TempDir;

namespace {

// The process is a child of `owner`, so it ends with it: if an ASSERT leaves the test early, the
// QProcess destructor kills the program. Callers declare `owner` after `data`, which means the
// program is gone before the folder object is destroyed.
QProcess* start_program(const TempDir& data, QObject* owner) {
    auto* p = new QProcess(owner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KESTROVA_PUBLIC_PROFILE_DIR"), data.file(QStringLiteral("data")));
    // The loopback address keeps the update check on this machine.
    env.insert(QStringLiteral("KESTROVA_UPDATE_ENDPOINT"), QStringLiteral("https://127.0.0.1:9/_functions/kestrovaUpdateCheck"));
    env.insert(QStringLiteral("KESTROVA_UPDATE_DIR"), data.file(QStringLiteral("updates")));
    env.insert(QStringLiteral("HOME"), data.path());
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(KESTROVA_BINARY_DIR "/src/app/kestrova"), {});
    return p;
}

// Checks first and then sleeps 50 ms, so 15000 ms allows at most 300 sleeps. The last check
// catches a condition that came true during the final sleep, and gives one check even when `ms` is
// 0.
bool wait_for(const std::function<bool()>& condition, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

// A kill gives the program no chance to save on its way out. The wait matters because the tests
// read the profile file straight afterwards.
void stop(QProcess* p) {
    p->kill();
    p->waitForFinished(5000);
}

TEST(StartupProcess, FreshFolderGetsAProfileAndTheProgramKeepsRunning) {
    TempDir data;
    QObject owner;
    QProcess* p = start_program(data, &owner);
    ASSERT_TRUE(p->waitForStarted(10000));
    const QString profile = data.file(QStringLiteral("data/profile.json"));
    EXPECT_TRUE(wait_for([&] { return QFileInfo::exists(profile); }, 15000));
    // Past the update run's start: still running, the window open.
    QThread::msleep(1800);
    EXPECT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
    stop(p);
    const kestrova::AppProfile loaded = kestrova::ProfileStore(data.file(QStringLiteral("data"))).load();
    EXPECT_FALSE(loaded.setup.completed);
    EXPECT_TRUE(loaded.outcomes.empty());
}

TEST(StartupProcess, UnreadableProfileIsNotTouchedWhileTheOwnerDecides) {
    TempDir data;
    // Cut off inside an array, so no JSON parser can accept it.
    const QByteArray broken = "{\"business\": [1, 2";
    data.write(QStringLiteral("data/profile.json"), broken);
    QObject owner;
    QProcess* p = start_program(data, &owner);
    ASSERT_TRUE(p->waitForStarted(10000));
    // That nothing is written cannot be polled for, so this is a fixed wait.
    QThread::msleep(2500);
    EXPECT_EQ(p->state(), QProcess::Running);  // waiting for the owner's answer
    EXPECT_EQ(TempDir::read(data.file(QStringLiteral("data/profile.json"))), broken);
    EXPECT_FALSE(QFileInfo::exists(data.file(QStringLiteral("data/profile.tmp"))));
    stop(p);
    EXPECT_EQ(TempDir::read(data.file(QStringLiteral("data/profile.json"))), broken);
}

}  // namespace
