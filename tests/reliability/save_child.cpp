// Child of the crash-safety test: loads the profile in the folder given as argument, then
// saves generation after generation until it is killed. Writes "L<g>\n" once the profile
// of generation g is loaded and "A<g>\n" each time the save of generation g has returned
// (acknowledged), on stdout, one write per line.

#include "core/io/error.h"
#include "core/profile/store.h"
#include "reliability/generations.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace kestrova;

namespace {

void say(char tag, qint64 g) {
    const std::string line = tag + std::to_string(g) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size())) _exit(4);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: reliability_save_child FOLDER\n");
        return 2;
    }
    try {
        ProfileStore store(QString::fromLocal8Bit(argv[1]));
        const auto loaded = test::generation_of(store.load());
        if (!loaded) {
            std::fprintf(stderr, "the stored profile names no generation\n");
            return 3;
        }
        say('L', *loaded);
        for (qint64 g = *loaded + 1;; ++g) {
            AppProfile p = test::generation_profile(g);
            store.save(p);
            say('A', g);
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
