// Saves interrupted by SIGKILL at random moments: after every kill profile.json must parse
// and hold exactly the last acknowledged generation or the one that was being written.
// KESTROVA_RELIABILITY_KILLS sets the number of kills (scripts/stress raises it).

#include "core/io/error.h"
#include "core/profile/store.h"
#include "reliability/generations.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace kestrova;
using namespace kestrova::test;

namespace {

int kill_count() {
    const QByteArray configured = qgetenv("KESTROVA_RELIABILITY_KILLS");
    bool ok = false;
    const int n = configured.toInt(&ok);
    return ok && n > 0 ? n : 200;
}

// One running child with its stdout pipe.
class SaveChild {
public:
    explicit SaveChild(const QString& folder) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read_fd_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string program = KESTROVA_SAVE_CHILD;
        const QByteArray dir = QFile::encodeName(folder);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(dir.constData()), nullptr};
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) throw std::runtime_error("spawn failed");
    }
    ~SaveChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(read_fd_);
    }

    // Waits until a whole line starting with `tag` arrived (false on time-out or exit).
    bool wait_for(char tag, int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!has_line(tag)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{read_fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return false;
            if (!drain_some()) return false;
        }
        return true;
    }

    // Kills the child and returns its whole output.
    const std::string& kill_and_collect() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        killed_by_signal_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        while (drain_some()) {
        }
        return out_;
    }
    bool killed_by_signal() const { return killed_by_signal_; }

private:
    bool has_line(char tag) const {
        for (std::size_t at = 0; (at = out_.find(tag, at)) != std::string::npos; ++at) {
            if ((at == 0 || out_[at - 1] == '\n') && out_.find('\n', at) != std::string::npos) return true;
        }
        return false;
    }
    bool drain_some() {
        char buf[4096];
        const ssize_t n = ::read(read_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        out_.append(buf, std::size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int read_fd_ = -1;
    std::string out_;
    bool killed_by_signal_ = false;
};

// Generation of the last complete line with `tag`, or -1.
qint64 last_tagged(const std::string& out, char tag) {
    qint64 last = -1;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) break;  // a torn last line counts for nothing
        if (out[start] == tag) last = std::stoll(out.substr(start + 1, end - start - 1));
        start = end + 1;
    }
    return last;
}

// Temporary files of saves in `folder` ("profile.tmp-..."), left by a kill.
int temporaries_in(const QString& folder) {
    return int(QDir(folder).entryList({QStringLiteral("profile.tmp*")}, QDir::Files | QDir::Hidden).size());
}

}  // namespace

TEST(CrashSafety, ProfileSurvivesSigkillAtRandomMoments) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile first = generation_profile(0);
    store.save(first);

    const int kills = kill_count();
    std::mt19937 random(20261220u);
    // Up to 40 ms after the child has loaded: long enough for several saves, so kills land
    // in every phase (writing, before the rename, after it, between saves).
    std::uniform_int_distribution<int> delay_us(0, 40000);

    int survived = 0, mid_save = 0, newer_than_ack = 0, acks = 0;
    for (int round = 0; round < kills; ++round) {
        SaveChild child(dir.path());
        ASSERT_TRUE(child.wait_for('L', 20000)) << "round " << round << ": the child did not load the profile";
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        const std::string& out = child.kill_and_collect();
        ASSERT_TRUE(child.killed_by_signal()) << "round " << round << ": the child ended on its own:\n" << out;

        const qint64 loaded = last_tagged(out, 'L');
        const qint64 acked = std::max(loaded, last_tagged(out, 'A'));
        acks += int(acked - loaded);
        const bool tmp_left = temporaries_in(dir.path()) > 0;

        AppProfile on_disk;
        try {
            on_disk = store.load();
        } catch (const Error& e) {
            FAIL() << "round " << round << ": profile.json unreadable after a kill: " << e.what();
        }
        const auto g = generation_of(on_disk);
        ASSERT_TRUE(g.has_value()) << "round " << round;
        ASSERT_TRUE(*g == acked || *g == acked + 1)
            << "round " << round << ": on disk generation " << *g << ", last acknowledged " << acked;
        AppProfile expected = generation_profile(*g);
        expected.business.updated_at = on_disk.business.updated_at;
        ASSERT_TRUE(on_disk == expected) << "round " << round << ": generation " << *g << " differs from what was saved";

        if (tmp_left) ++mid_save;
        if (*g == acked + 1) ++newer_than_ack;
        ++survived;
    }
    // The next save clears a temporary file a kill left behind.
    AppProfile last = generation_profile(999999);
    store.save(last);
    EXPECT_EQ(temporaries_in(dir.path()), 0);

    std::printf("kills survived: %d of %d; killed while a temporary file existed: %d; renamed but not yet "
                "acknowledged: %d; acknowledged saves: %d\n",
                survived, kills, mid_save, newer_than_ack, acks);
    RecordProperty("kills_survived", survived);
    RecordProperty("killed_mid_save", mid_save);
    // The delays are meant to hit saves in progress; a run that never did proves little.
    if (kills >= 50) {
        EXPECT_GT(mid_save, 0);
    }
}
