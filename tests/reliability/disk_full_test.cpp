// Saves onto a disk that runs out of room part-way: the save fails with the write error,
// profile.json keeps its old bytes, no temporary file is left, and once there is room
// again the same profile saves. Two ways to run out of room: a small tmpfs (needs root and
// a working mount) and a file-size limit, which makes the kernel cut a write short
// exactly as a full disk does.

#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/profile/backups.h"
#include "core/profile/store.h"
#include "reliability/generations.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A tmpfs of `bytes` mounted on a fresh temporary folder while the guard lives.
class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes) {
        if (::geteuid() != 0) return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Limits the size of any file this process writes while the guard lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool active() const { return active_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool active_ = false;
};

// A profile the size of generation `items_of` (at least ~1 MB for the larger ones).
AppProfile big_profile() { return generation_profile(399); }

void expect_failed_save_keeps_old_file(const ProfileStore& store, AppProfile& changed, const QByteArray& before) {
    try {
        store.save(changed);
        ADD_FAILURE() << "a save onto a full disk reported success";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("ProfileWriteError"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("profile.tmp"))) << e.what();
    }
    EXPECT_EQ(TempDir::read(store.profile_path()), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(store.root()).filePath(QStringLiteral("profile.tmp"))));
    // The change stays in memory for a later save.
    EXPECT_EQ(changed.inventory.size(), std::size_t(generation_items(399)));
}

}  // namespace

TEST(FullDisk, SaveOntoFullTmpfsFailsAndKeepsTheOldFile) {
    const AppProfile probe = big_profile();
    SmallTmpfs disk(512 * 1024);  // room for the small profile, not for the big one
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the file-size limit test covers this";
    ProfileStore store(disk.path());
    AppProfile small = generation_profile(0);
    store.save(small);
    const QByteArray before = TempDir::read(store.profile_path());
    ASSERT_FALSE(before.isEmpty());

    AppProfile changed = probe;
    expect_failed_save_keeps_old_file(store, changed, before);
    EXPECT_EQ(generation_of(store.load()), 0);

    // Once the owner makes room (here: a smaller profile), saving works again.
    changed.inventory.resize(100);
    store.save(changed);
    EXPECT_EQ(store.load().inventory.size(), 100u);
}

TEST(FullDisk, SaveCutShortByAFileSizeLimitFailsAndKeepsTheOldFile) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile small = generation_profile(0);
    store.save(small);
    const QByteArray before = TempDir::read(store.profile_path());

    AppProfile changed = big_profile();
    {
        // Half a megabyte: the first write of the big file is cut short part-way.
        FileSizeLimit limit(512 * 1024);
        ASSERT_TRUE(limit.active());
        expect_failed_save_keeps_old_file(store, changed, before);
    }
    store.save(changed);
    EXPECT_EQ(store.load().inventory.size(), changed.inventory.size());
}

TEST(FullDisk, DaysFirstSaveOnANearlyFullDiskGivesUpItsCopyForTheSave) {
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    ScopedClock clock_guard(clock);
    AppProfile profile = big_profile();
    qint64 size = 0;
    {
        TempDir measure;
        ProfileStore probe(measure.path());
        probe.save(profile);
        size = QFileInfo(probe.profile_path()).size();
    }
    // Room for the profile and the file replacing it, not for a third copy beside them.
    SmallTmpfs disk(size * 5 / 2 + 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    ProfileStore store(disk.path());
    store.save(profile);

    clock.set(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));  // the next day's first save
    profile.inventory.pop_back();
    store.save(profile);
    EXPECT_EQ(store.load().inventory.size(), profile.inventory.size());
    // The save mattered more than the day's copy, which made way for it.
    for (const BackupInfo& b : list_backups(store)) EXPECT_NE(b.kind, BackupKind::Daily) << b.name.toStdString();
}
