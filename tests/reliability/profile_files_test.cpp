// The files beside the profile: owner-only permissions, symbolic links where the profile or
// its temporary file would be, temporaries left by a killed save, the folder's lock, and
// a profile another program saved meanwhile.

#include "core/io/atomic_file.h"
#include "core/io/error.h"
#include "core/profile/store.h"
#include "reliability/lock_holder.h"
#include "reliability/qstring_print.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

mode_t mode_of(const QString& path) {
    struct stat st{};
    // lstat describes a link itself, not what it points to. A failed call gives mode_t(-1), which
    // no value masked with 07777 can equal, so a missing file fails the comparison instead of
    // passing by chance.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return mode_t(-1);
    return st.st_mode & 07777;
}

bool is_link(const QString& path) {
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// `target` is stored in the link as written, so a relative one is resolved from the folder holding
// `at`, not from the working directory. A failed ASSERT here ends this helper alone; the calling
// test records the failure and goes on.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

AppProfile named(const char* name) {
    AppProfile p;
    p.business.business_name = QString::fromUtf8(name);
    return p;
}

// Names other than the profile itself in `folder`.
QStringList others(const QString& folder, const QStringList& expected) {
    // System makes Qt list broken links and Hidden adds dot files, so a stray entry of either sort
    // still shows up. The result is empty when the folder holds nothing beyond `expected`.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const auto& e : expected) names.removeAll(e);
    return names;
}

// Fixes the process-wide umask at 022 for a scope and puts the old one back. Under 022 a file
// created with an ordinary 0666 comes out as 0644 and fails the 0600 checks; a stricter umask such
// as 077 inherited from the shell would give 0600 and hide that.
class UsualUmask {
public:
    UsualUmask() : old_(::umask(022)) {}
    ~UsualUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

TEST(ProfileFiles, FoldersAndFilesKestrovaCreatesAreOwnerOnly) {
    UsualUmask umask;
    TempDir dir;
    const QString root = dir.file(QStringLiteral("data/KestrovaPublic"));
    ProfileStore store(root);
    // Neither `data` nor the folder under it existed before, so the constructor has to create both
    // levels, each with 0700, before anything is saved.
    EXPECT_EQ(mode_of(dir.file(QStringLiteral("data"))), 0700u);
    EXPECT_EQ(mode_of(root), 0700u);
    AppProfile p = named("Shop");
    store.save(p);
    EXPECT_EQ(mode_of(store.profile_path()), 0600u);
    EXPECT_EQ(mode_of(QDir(root).filePath(QStringLiteral("profile.lock"))), 0600u);
    const QString exported = dir.file(QStringLiteral("export.json"));
    export_profile(p, exported, true);
    EXPECT_EQ(mode_of(exported), 0600u);
    // A folder that already exists keeps its permissions.
    ::chmod(QFile::encodeName(root).constData(), 0750);
    ProfileStore again(root);
    again.save(p);
    EXPECT_EQ(mode_of(root), 0750u);
}

// A save may take permissions away but not add them. In each case the result is the old mode with
// group and other bits removed: 0644 & 0600 gives 0600, while 0400 & 0600 stays 0400 and does not
// gain owner write.
TEST(ProfileFiles, AnExistingProfilesPermissionsNeverLoosen) {
    UsualUmask umask;
    const struct {
        mode_t before, after;
    } cases[] = {{0600, 0600}, {0400, 0400}, {0644, 0600}, {0640, 0600}, {0666, 0600}, {0604, 0600}};
    for (const auto& c : cases) {
        TempDir dir;
        ProfileStore store(dir.path());
        AppProfile p = named("Shop");
        store.save(p);
        ASSERT_EQ(::chmod(QFile::encodeName(store.profile_path()).constData(), c.before), 0);
        // The second save starts from the mode the first one left, so a mode that drifts from save
        // to save is caught as well.
        for (int i = 0; i < 2; ++i) store.save(p);
        EXPECT_EQ(mode_of(store.profile_path()), c.after) << std::oct << c.before;
        EXPECT_EQ(store.load().business.business_name, QStringLiteral("Shop"));
    }
}

TEST(ProfileFiles, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
    const QStringList planted{QStringLiteral("profile.tmp"), QStringLiteral("profile.tmp-000000000000"),
                              QStringLiteral("profile.json.tmp")};
    for (const QString& name : planted) {
        TempDir dir, outside;
        // The link targets live in a separate temporary folder. Writing through the first link
        // would change victim.txt; opening the second for creation would bring never-created.txt
        // into being. Either one shows that a planted link was followed.
        const QString victim = outside.write(QStringLiteral("victim.txt"), "keep me");
        const QString absent = outside.file(QStringLiteral("never-created.txt"));
        ProfileStore store(dir.path());
        link(victim, dir.file(name));
        link(absent, dir.file(name + QStringLiteral(".dangling")));
        // The four escaped bytes are one UTF-8 character beyond U+FFFF, which QString holds as a
        // surrogate pair, so the load below also checks that such names survive the round trip.
        AppProfile p = named("Shop \xF0\x9F\x8C\xB8");
        store.save(p);
        store.save(p);
        EXPECT_EQ(TempDir::read(victim), QByteArray("keep me")) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(absent)) << name.toStdString();
        EXPECT_FALSE(is_link(store.profile_path())) << name.toStdString();
        EXPECT_EQ(store.load().business.business_name, p.business.business_name) << name.toStdString();
    }
}

TEST(ProfileFiles, TemporariesOfAKilledSaveAreClearedByTheNextSave) {
    TempDir dir;
    ProfileStore store(dir.path());
    // Both files are planted after the store is constructed, so it is the save that has to remove
    // them: one with the plain temporary name and one with a suffix.
    dir.write(QStringLiteral("profile.tmp"), "{\"half");
    dir.write(QStringLiteral("profile.tmp-Ab12Cd34Ef56"), "{\"half");
    AppProfile p = named("Shop");
    store.save(p);
    // `backups` is not among the expected names: this is a first save, with no earlier profile to
    // copy.
    EXPECT_EQ(others(dir.path(), {QStringLiteral("profile.json"), QStringLiteral("profile.lock")}), QStringList{});
}

TEST(ProfileFiles, ALinkedProfileIsSavedThroughToItsTarget) {
    UsualUmask umask;
    enum class Form { Absolute, Relative, Chain, Dangling };
    for (Form form : {Form::Absolute, Form::Relative, Form::Chain, Form::Dangling}) {
        TempDir dir;
        const QString sync = dir.file(QStringLiteral("Sync"));
        const QString data = dir.file(QStringLiteral("data"));
        QDir().mkpath(sync);
        QDir().mkpath(data);
        const QString target = QDir(sync).filePath(QStringLiteral("shop.json"));
        if (form != Form::Dangling) {
            // A store of its own writes a valid profile into Sync, which is then renamed so that
            // the link's target has a name the store would not pick by itself. This also leaves a
            // profile.lock in Sync, which is why the check further down allows one. The dangling
            // form skips all this, so the save must create the target.
            ProfileStore seed(sync);
            AppProfile first = named("First");
            seed.save(first);
            QFile::rename(seed.profile_path(), target);
        }
        const QString at = QDir(data).filePath(QStringLiteral("profile.json"));
        switch (form) {
        case Form::Absolute:
        case Form::Dangling: link(target, at); break;
        case Form::Relative: link(QStringLiteral("../Sync/shop.json"), at); break;
        // Two hops, profile.json to middle.json to shop.json. Resolving just the first would
        // replace middle.json with a regular file and leave shop.json holding "First".
        case Form::Chain:
            link(target, QDir(data).filePath(QStringLiteral("middle.json")));
            link(QStringLiteral("middle.json"), at);
            break;
        }
        ProfileStore store(data);
        if (form != Form::Dangling) {
            EXPECT_EQ(store.load().business.business_name, QStringLiteral("First"));
        }
        AppProfile p = named("Second \xE2\x80\x8F\xD7\xA9");
        store.save(p);
        EXPECT_TRUE(is_link(at)) << int(form);
        EXPECT_EQ(store.load().business.business_name, p.business.business_name) << int(form);
        // A profile.json here would mean the save used the target's folder but kept the link's own
        // file name.
        EXPECT_FALSE(QFileInfo::exists(QDir(sync).filePath(QStringLiteral("profile.json")))) << int(form);
        // The raw bytes are searched for the ASCII part of the name alone; the whole name, with
        // its right-to-left mark and Hebrew letter, is compared through load() above.
        EXPECT_TRUE(TempDir::read(target).contains("Second")) << int(form);
        EXPECT_EQ(mode_of(target), 0600u) << int(form);
        EXPECT_EQ(others(sync, {QStringLiteral("shop.json"), QStringLiteral("profile.lock")}),
                  QStringList{})
            << int(form);
        // The day's copy of the profile as it was goes to the backups beside the link.
        EXPECT_EQ(others(data, {QStringLiteral("profile.json"), QStringLiteral("middle.json"),
                                QStringLiteral("profile.lock"), QStringLiteral("backups")}),
                  QStringList{})
            << int(form);
    }
}

TEST(ProfileFiles, ASaveWaitsForAnotherProgramThenGivesUpLeavingTheProfileAlone) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = named("Before");
    store.save(p);
    const QByteArray before = TempDir::read(store.profile_path());
    // The holder is made after the first save, which needs the lock itself. If the child failed to
    // get it, the save below would simply succeed, hence the ASSERT on held().
    LockHolder other(dir.path());
    ASSERT_TRUE(other.held());
    AppProfile changed = named("After");
    try {
        store.save(changed);
        ADD_FAILURE() << "the save went ahead while another program held the lock";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QString::fromLatin1(PROFILE_LOCK_ERROR));
        EXPECT_EQ(e.message(), QStringLiteral("The profile is in use by another Kestrova program; try again."));
    }
    EXPECT_EQ(TempDir::read(store.profile_path()), before);
    // The refused change still counts as unsaved, and the flag clears once a later save gets
    // through.
    EXPECT_TRUE(store.holds_unsaved_change());
    // let_go() returns after the child has exited, so the next save cannot race with the lock's
    // release.
    other.let_go();
    store.save(changed);
    EXPECT_FALSE(store.holds_unsaved_change());
    EXPECT_EQ(store.load().business.business_name, QStringLiteral("After"));
}

TEST(ProfileFiles, AProfileSavedByAnotherProgramIsNeverOverwrittenUnasked) {
    TempDir dir;
    ProfileStore mine(dir.path());
    // Copied before the first save, yet it must report no change after `mine` saves and must
    // notice the foreign save later. Copies therefore share what they know of the file rather than
    // each keeping a snapshot.
    ProfileStore copy = mine;  // copies know the same
    AppProfile held = named("Mine");
    mine.save(held);
    EXPECT_FALSE(mine.changed_on_disk());
    EXPECT_FALSE(copy.changed_on_disk());

    int asked = 0;
    ExternalChange answer = ExternalChange::KeepTheirs;
    // `answer` is captured by reference, so assigning to it later changes the reply without
    // installing a new handler.
    mine.set_external_change_handler([&] {
        ++asked;
        return answer;
    });
    held.business.business_name = QStringLiteral("Mine again");
    mine.save(held);  // nothing changed on disk: no question
    EXPECT_EQ(asked, 0);

    AppProfile theirs = named("Theirs");
    // A separately constructed store shares no knowledge with `mine`, so it can play the other
    // program within one process.
    ProfileStore(dir.path()).save(theirs);
    EXPECT_TRUE(mine.changed_on_disk());
    EXPECT_TRUE(copy.changed_on_disk());

    held.business.business_name = QStringLiteral("Mine, third");
    try {
        mine.save(held);
        ADD_FAILURE() << "saved over the other program's profile";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QString::fromLatin1(PROFILE_CHANGED_ERROR));
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ProfileStore(dir.path()).load().business.business_name, QStringLiteral("Theirs"));
    EXPECT_FALSE(mine.holds_unsaved_change());  // the owner chose their profile

    answer = ExternalChange::SaveOver;
    mine.save(held);
    // Keeping their profile did not make it the known file, so the next save asks again and the
    // count goes from 1 to 2. Saving over it then makes the file on disk the known one.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(mine.changed_on_disk());
    EXPECT_EQ(ProfileStore(dir.path()).load().business.business_name, QStringLiteral("Mine, third"));

    // Loading what is on disk makes it the known file again.
    ProfileStore(dir.path()).save(theirs);
    EXPECT_EQ(mine.load().business.business_name, QStringLiteral("Theirs"));
    EXPECT_FALSE(mine.changed_on_disk());

    // A failed save leaves a change that is not on disk; a new load clears it.
    set_file_fault_hook([](const char* step) { return std::string_view(step) == "rename"; });
    EXPECT_THROW(mine.save(held), Error);
    // The hook is removed straight after the failing save, because it would otherwise make later
    // saves in this process fail at the same step.
    set_file_fault_hook(nullptr);
    EXPECT_TRUE(mine.holds_unsaved_change());
    mine.load();
    EXPECT_FALSE(mine.holds_unsaved_change());
}
