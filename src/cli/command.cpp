#include "cli/command.h"

#include "core/io/error.h"
#include "core/profile/store.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestrova::cli {

namespace {
bool keeping = false;
// Profiles handed over by keep_profile_until_exit; never freed, always reachable.
std::vector<AppProfile*>& kept_profiles() {
    static auto* kept = new std::vector<AppProfile*>;
    return *kept;
}
// Standard output or error as a terminal shows it: every control character but line feed
// and tab becomes U+FFFD, so text from the owner's data (an imported name) cannot move the
// cursor, retitle or recolour the terminal. The text arrives as UTF-8, where C0 controls and
// DEL are single bytes and C1 controls are 0xC2 0x80..0x9F; a character never straddles two
// writes, as the text stream encodes whole pieces of text.
// Whether a byte needs a look: a control character but line feed and tab, or the first byte
// of a C1 control.
bool needs_look(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c == 0xC2; }

// Writes UTF-8 text with its control characters replaced; false when the write fails.
bool write_terminal_safe(FILE* file, const char* data, std::size_t size) {
    static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
    std::string out;
    std::size_t i = 0;
    std::size_t clean_from = 0;
    const auto keep_clean = [&](std::size_t end) {
        if (end > clean_from) out.append(data + clean_from, end - clean_from);
    };
    while (i < size) {
#ifdef __SSE2__
        // Sixteen bytes at a time while none of them needs a look.
        const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), c2 = _mm_set1_epi8(char(0xC2));
        const __m128i lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t');
        while (size - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i control = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, tab)),
                                                     _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
            const __m128i hit = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
            if (_mm_movemask_epi8(hit) != 0) break;
            i += 16;
        }
        if (i >= size) break;
#endif
        const auto c = static_cast<unsigned char>(data[i]);
        if (!needs_look(c)) {
            ++i;
            continue;
        }
        if (c == 0xC2) {
            if (i + 1 < size && static_cast<unsigned char>(data[i + 1]) <= 0x9F) {
                keep_clean(i);
                out += REPLACEMENT;  // 0xC2 is followed by 0x80..0xBF
                i += 2;
                clean_from = i;
            } else {
                ++i;
            }
            continue;
        }
        keep_clean(i);
        out += REPLACEMENT;
        ++i;
        clean_from = i;
    }
    if (clean_from == 0) return std::fwrite(data, 1, size, file) == size;  // nothing replaced
    keep_clean(size);
    return std::fwrite(out.data(), 1, out.size(), file) == out.size();
}

class TerminalText : public QIODevice {
public:
    explicit TerminalText(FILE* file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!write_terminal_safe(file_, data, std::size_t(size))) return -1;
        std::fflush(file_);
        return size;
    }

private:
    FILE* file_;
};

QIODevice* terminal_text(FILE* file) {
    static TerminalText out(stdout);
    static TerminalText err(stderr);
    return file == stderr ? static_cast<QIODevice*>(&err) : &out;
}
}  // namespace

Context::Context(QString profile_dir, bool json, QStringList args)
    : profile_dir_(std::move(profile_dir)), json_(json), args_(std::move(args)), out_(terminal_text(stdout)),
      err_(terminal_text(stderr)) {}

Context::~Context() {
    if (keeping && profile_) kept_profiles().push_back(new AppProfile(std::move(*profile_)));
}

void Context::keep_profile_until_exit(bool keep) { keeping = keep; }

bool Context::keeping_until_exit() { return keeping; }

void Context::keep_until_exit(std::shared_ptr<void> value) {
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    kept->push_back(std::move(value));
}

ProfileStore& Context::store() {
    if (!store_) store_ = std::make_unique<ProfileStore>(profile_dir_);
    return *store_;
}

AppProfile& Context::profile() {
    if (!profile_) {
        try {
            lock_ = store().lock();
        } catch (const Error& e) {
            // A folder that cannot be written can still be read; a save reports the failure.
            if (e.kind() == QLatin1String(PROFILE_LOCK_ERROR)) throw;
        }
        profile_ = store().load();
    }
    return *profile_;
}

void Context::save() {
    AppProfile& p = profile();
    if (!let_go_) {
        store().save(p);
        return;
    }
    ProfileLock held = store().lock();
    if (store().changed_on_disk())
        throw Error(QString::fromLatin1(PROFILE_LOCK_ERROR), QString::fromLatin1(PROFILE_IN_USE_MESSAGE));
    store().save(p);
}

void Context::print_utf8(std::string_view text) {
    out().flush();
    if (!write_terminal_safe(stdout, text.data(), text.size())) output_failed(errno);
}

void Context::flush_output() {
    out().flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) output_failed(errno);
    if (out_.status() != QTextStream::Ok) output_failed(0);
}

void Context::output_failed(int error) {
    const QString reason = error ? QStringLiteral(": %1").arg(QString::fromLocal8Bit(std::strerror(error))) : QString();
    throw Error(QStringLiteral("OutputError"), QStringLiteral("Could not write the output%1.").arg(reason));
}

void Context::let_go_of_lock() {
    if (!lock_.held()) return;
    lock_.release();
    let_go_ = true;
}

std::optional<QString> Context::take_option(const QString& name) {
    for (int i = 0; i < args_.size(); ++i) {
        if (args_[i] == name && i + 1 < args_.size()) {
            QString v = args_[i + 1];
            args_.remove(i, 2);
            return v;
        }
        if (args_[i].startsWith(name + QLatin1Char('='))) {
            QString v = args_[i].mid(name.size() + 1);
            args_.remove(i);
            return v;
        }
    }
    return std::nullopt;
}

bool Context::take_flag(const QString& name) {
    const int i = args_.indexOf(name);
    if (i < 0) return false;
    args_.remove(i);
    return true;
}

QStringList Context::positional() const { return args_; }

int Context::usage(const QString& message) {
    let_go_of_lock();
    err_ << "kestrova-cli: " << message << '\n';
    err_.flush();
    return ExitCode::Usage;
}

int Context::fail(const QString& message) {
    let_go_of_lock();
    err_ << message << '\n';
    err_.flush();
    return ExitCode::Failed;
}

void Context::print_json(const std::string& json) {
    let_go_of_lock();
    out_.flush();
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {
struct Entry {
    QString name;
    QString usage;
    Handler handler;
};
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}
}  // namespace

Registration::Registration(const char* name, const char* usage, Handler handler) {
    registry().push_back({QString::fromUtf8(name), QString::fromUtf8(usage), std::move(handler)});
}

QStringList command_usages(const QString& group) {
    const QString name = group.simplified();
    auto entries = registry();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    QStringList lines;
    for (const auto& e : entries)
        if (name.isEmpty() || e.name == name || e.name.startsWith(name + QLatin1Char(' '))) lines << e.usage;
    return lines;
}

QString usage_text() {
    QString text = QStringLiteral("usage: kestrova-cli [--profile-dir DIR] [--json] COMMAND [ARGS]\n\ncommands:\n");
    for (const QString& line : command_usages()) text += QStringLiteral("  ") + line + QLatin1Char('\n');
    return text;
}

int run(const QStringList& argv) {
    QString profile_dir;
    bool json = false;
    int i = 0;
    QTextStream err(terminal_text(stderr));
    auto print_usage = [&](QTextStream& s) {
        s << usage_text();
        s.flush();
    };
    // An empty folder (an unset variable in a script) would otherwise mean the default profile.
    auto missing_folder = [&] {
        err << "kestrova-cli: --profile-dir needs a folder\n";
        err.flush();
        return int(ExitCode::Usage);
    };
    for (; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--profile-dir")) {
            if (i + 1 >= argv.size()) return missing_folder();
            profile_dir = argv[++i];
            if (profile_dir.isEmpty()) return missing_folder();
        } else if (a.startsWith(QLatin1String("--profile-dir="))) {
            profile_dir = a.mid(14);
            if (profile_dir.isEmpty()) return missing_folder();
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            QTextStream out(terminal_text(stdout));
            print_usage(out);
            return ExitCode::Ok;
        } else {
            break;
        }
    }
    if (i >= argv.size()) {
        print_usage(err);
        return ExitCode::Usage;
    }
    // A registered name may have several words ("connector check"); the longest name that
    // matches the words given wins, so a group can be extended from another file.
    const Entry* best = nullptr;
    qsizetype best_words = 0;
    for (const auto& e : registry()) {
        const QStringList words = e.name.split(QLatin1Char(' '));
        if (words.size() <= best_words || i + words.size() > argv.size()) continue;
        if (argv.mid(i, words.size()) == words) {
            best = &e;
            best_words = words.size();
        }
    }
    const QString name = argv[i];
    if (best) {
        // Global options after the command words are taken out before the command sees its
        // arguments; a "--" argument ends that, for a command's own use.
        QStringList rest = argv.mid(i + best_words);
        for (qsizetype k = 0; k < rest.size() && rest[k] != QLatin1String("--");) {
            if (rest[k] == QLatin1String("--json")) {
                json = true;
                rest.remove(k);
            } else if (rest[k] == QLatin1String("--profile-dir")) {
                if (k + 1 >= rest.size()) return missing_folder();
                profile_dir = rest[k + 1];
                if (profile_dir.isEmpty()) return missing_folder();
                rest.remove(k, 2);
            } else if (rest[k].startsWith(QLatin1String("--profile-dir="))) {
                profile_dir = rest[k].mid(14);
                if (profile_dir.isEmpty()) return missing_folder();
                rest.remove(k);
            } else {
                ++k;
            }
        }
        Context ctx(profile_dir, json, rest);
        try {
            const int code = best->handler(ctx);
            ctx.flush_output();  // output lost on a full disk is a failure, not a success
            return code;
        } catch (const Error& ex) {
            return ctx.fail(ex.message());
        } catch (const std::exception& ex) {
            return ctx.fail(QString::fromUtf8(ex.what()));
        }
    }
    err << "kestrova-cli: unknown command \"" << name << "\"\n";
    err.flush();
    print_usage(err);
    return ExitCode::Usage;
}

}  // namespace kestrova::cli
