#pragma once

// kestrova-cli: every command group lives in a file of its own and registers itself with
// KESTROVA_CLI_COMMAND. The dispatcher parses the global options and hands the rest over.

#include "core/profile/models.h"
#include "core/profile/profile_lock.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrova {
class ProfileStore;
}

namespace kestrova::cli {

enum ExitCode { Ok = 0, Failed = 1, Usage = 2 };

class Context {
public:
    Context(QString profile_dir, bool json, QStringList args);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Set by main(): the process ends right after the command, so the loaded profile is
    // handed to the end of the process instead of being taken apart record by record (on a
    // large shop that takes longer than some commands). It stays reachable until then.
    static void keep_profile_until_exit(bool keep);
    // Under keep_profile_until_exit, `value` (say a large import result) is likewise kept
    // until the end of the process; otherwise it is freed here and now.
    template <class T>
    static void release(T&& value) {
        std::decay_t<T> taken(std::forward<T>(value));
        if (keeping_until_exit()) keep_until_exit(std::make_shared<std::decay_t<T>>(std::move(taken)));
    }

    bool json() const { return json_; }
    const QStringList& args() const { return args_; }  // after the command word
    // Output can stall on a pipe nobody reads yet (`| less`): the profile's lock is let go
    // before anything is printed, so no other program waits on a reader.
    QTextStream& out() {
        let_go_of_lock();
        return out_;
    }
    QTextStream& err() {
        let_go_of_lock();
        return err_;
    }

    // The store for --profile-dir (or the store's own default folder).
    ProfileStore& store();
    // Loads the profile once; an unreadable profile throws kestrova::Error. The folder's
    // lock is taken first and held until the command ends, so another program cannot save
    // between this load and the command's save (it waits, or gives up with the in-use
    // message).
    AppProfile& profile();
    // Saves the loaded profile (throws on failure). After the lock was let go (something
    // was printed), the save takes it again and refuses with the in-use message when another
    // program saved in between.
    void save();

    // Option helpers over args(): "--name value" pairs and flags. Each removes what it
    // consumed so that positional() sees only the rest.
    std::optional<QString> take_option(const QString& name);
    bool take_flag(const QString& name);
    // Remaining positional arguments; unknown "--options" left over are usage errors.
    QStringList positional() const;

    // Prints a usage message on stderr and returns ExitCode::Usage.
    int usage(const QString& message);
    // Prints a failure on stderr and returns ExitCode::Failed.
    int fail(const QString& message);
    // Prints UTF-8 text on stdout after what out() holds, as out() would (control characters
    // replaced), without making it into a QString first. flush_output() writes out what is
    // pending; both throw kestrova::Error ("OutputError") when the output cannot be written.
    void print_utf8(std::string_view text);
    void flush_output();
    // Prints a JSON document (already serialised) on stdout followed by a line break.
    void print_json(const std::string& json);

private:
    void let_go_of_lock();
    [[noreturn]] static void output_failed(int error);
    static bool keeping_until_exit();
    static void keep_until_exit(std::shared_ptr<void> value);

    QString profile_dir_;
    bool json_;
    QStringList args_;
    QTextStream out_;
    QTextStream err_;
    std::unique_ptr<ProfileStore> store_;
    ProfileLock lock_;
    bool let_go_ = false;  // the lock was held for the load and let go since
    std::optional<AppProfile> profile_;
};

using Handler = std::function<int(Context&)>;

// Parses the global options and runs the named command; returns the exit status. The
// global options may also follow the command words (up to a "--" argument).
int run(const QStringList& argv);

// The usage lines of the registered commands, sorted by name: all of them, or those of one
// command or group (`group` "inventory" or "connector plan"); empty for an unknown name.
QStringList command_usages(const QString& group = {});
// "usage: kestrova-cli [--profile-dir DIR] [--json] COMMAND [ARGS]", then every command.
QString usage_text();

struct Registration {
    Registration(const char* name, const char* usage, Handler handler);
};

#define KESTROVA_CLI_CONCAT2(a, b) a##b
#define KESTROVA_CLI_CONCAT(a, b) KESTROVA_CLI_CONCAT2(a, b)
// KESTROVA_CLI_COMMAND("profile", "profile path|show|export FILE|import FILE", handler)
// A name may have several words ("connector check"): the handler then gets the arguments
// after them, and the longest registered name matching the command line wins.
#define KESTROVA_CLI_COMMAND(name, usage, handler) \
    static const ::kestrova::cli::Registration KESTROVA_CLI_CONCAT(kestrova_cli_reg_, __LINE__)(name, usage, handler)

}  // namespace kestrova::cli
