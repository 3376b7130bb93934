// The desktop program, run as its own process, must end promptly and cleanly when its main
// window is closed while the update thread is still waiting on the network.

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on 127.0.0.1 that accepts connections and never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() {
        for (int c : accepted_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // Accepts one connection (kept open, unanswered) within `ms`.
    bool accept_within(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return false;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        accepted_.push_back(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

TEST(DesktopProgramExit, ClosingTheWindowDuringAStalledUpdateCheckEndsAtOnce) {
    kestrova::test::TempDir temp;
    // The TLS handshake of the update check stalls on this listener.
    SilentListener stalled;
    ASSERT_GT(stalled.port(), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", temp.file("home"));
    env.insert("KESTROVA_PUBLIC_PROFILE_DIR", temp.file("profile"));
    env.insert("KESTROVA_PUBLIC_IMAGE_CACHE", temp.file("images"));
    env.insert("KESTROVA_UPDATE_DIR", temp.file("updates"));
    env.insert("KESTROVA_UPDATE_ENDPOINT",
               QStringLiteral("https://127.0.0.1:%1/_functions/kestrovaUpdateCheck").arg(stalled.port()));
    env.insert("KESTROVA_TEST_CLOSE_AFTER_MS", "2000");
    env.remove("KESTROVA_OPENAI_API_KEY");
    env.remove("OPENAI_API_KEY");

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KESTROVA_BINARY_DIR "/tests/gui/updates/kestrova_close_after"));
    ASSERT_TRUE(program.waitForStarted(10000));

    // The update run starts 1200 ms after start-up and reaches the stalled endpoint.
    if (!stalled.accept_within(10000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the desktop program did not start its automatic update check";
    }

    QElapsedTimer since_close;
    QByteArray err;
    while (!err.contains("closing main window") && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        err += program.readAllStandardError();
    }
    since_close.start();
    ASSERT_TRUE(err.contains("closing main window")) << err.toStdString();

    ASSERT_TRUE(program.waitForFinished(10000));
    const qint64 exit_ms = since_close.elapsed();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << (err + program.readAllStandardError()).toStdString();
    EXPECT_LT(exit_ms, 1000) << "the program took " << exit_ms << " ms to end after its window closed";
}

}  // namespace
