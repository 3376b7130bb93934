/*
 * Passes the arguments after the program name to the dispatcher and returns its status.
 */
#include "cli/command.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    kestrova::cli::Context::keep_profile_until_exit(true);
    return kestrova::cli::run(args);
}
