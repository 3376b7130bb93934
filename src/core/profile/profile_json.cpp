#include "core/profile/profile_json.h"

#include "core/io/error.h"
#include "core/io/json_scan.h"
#include "core/io/prefault.h"
#include "core/profile/record_fields.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestrova {

namespace {

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// text_of for the texts of records: plain ASCII (what the profile writer produces) is
// widened directly, anything else goes through the UTF-8 decoder. Same result.
QString record_text(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    if (n == 0) return text_of(s);
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= b[i];
    if (any & 0x80) return text_of(s);
    QString text(qsizetype(n), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < n; ++i) d[i] = b[i];
    return text;
}

// The text most recently read for each field of one kind of record, by the field's place in
// the visit order. Consecutive records often carry the same value (the source, the batch,
// the time stamp of one import, a kind); such a value is then shared instead of copied.
struct RecentTexts {
    static constexpr int SLOTS = 32;
    struct Slot {
        std::string_view bytes;  // in the parser's buffer, alive for the whole reading
        QString text;
        bool set = false;
    };
    Slot entries[SLOTS];
};

// Room a list read from the file keeps for records added after it, so that adding one
// (the usual change of a command) does not move the whole list.
constexpr std::size_t LIST_SPARE = 16;

// ---- writing -------------------------------------------------------------------------

struct Writer {
    JsonWriter& w;
    unsigned threads = 1;  // for long lists

    void field(std::string_view name, const QString& v) { w.key(name); w.value(QStringView(v)); }
    void field(std::string_view name, bool v) { w.key(name); w.value(v); }
    void field(std::string_view name, qint64 v) { w.key(name); w.value(static_cast<long long>(v)); }
    void field(std::string_view name, const QStringList& v) {
        w.key(name);
        write_list(v);
    }
    void field(std::string_view name, const TextMap& v) {
        w.key(name);
        write_map(v);
    }
    void field(std::string_view name, const std::vector<TextMap>& v) {
        w.key(name);
        w.begin_array();
        for (const auto& m : v) write_map(m);
        w.end_array();
    }
    void generated_id(std::string_view name, const QString& v, const char*) { field(name, v); }
    void generated_now(std::string_view name, const QString& v) { field(name, v); }

    template <class R> void record(std::string_view name, const R& r) {
        w.key(name);
        write_record(r);
    }
    template <class R> void records(std::string_view name, const std::vector<R>& rs) {
        w.key(name);
        w.begin_array();
        if (threads < 2 || rs.size() < 2 * PART_RECORDS || !w.continuable() || !write_in_parts(rs))
            for (const auto& r : rs) write_record(r);
        w.end_array();
    }

    // A long list is written in parts of PART_RECORDS records on up to `threads` - 1 more
    // threads, each part into a continuation of `w`, added to `w` in order as they are
    // done (so they go to the sink while later parts are written). A bounded number of
    // parts is ahead at any time. False when no thread could be started: nothing written.
    static constexpr std::size_t PART_RECORDS = 1024;
    template <class R> bool write_in_parts(const std::vector<R>& rs) {
        const std::size_t parts = (rs.size() + PART_RECORDS - 1) / PART_RECORDS;
        const std::size_t window = 4 * std::size_t(threads);
        const JsonWriter base = w.continuation(false);
        std::vector<std::optional<JsonWriter>> done(parts);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t next = 0, added = 0;
        bool stop = false;
        std::exception_ptr failure;
        const auto work = [&] {
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || next >= parts || next < added + window; });
                    if (stop || next >= parts) return;
                    k = next++;
                }
                try {
                    JsonWriter part = base.continuation(k > 0);
                    Writer v{part};
                    const std::size_t end = std::min(rs.size(), (k + 1) * PART_RECORDS);
                    for (std::size_t i = k * PART_RECORDS; i < end; ++i) v.write_record(rs[i]);
                    std::lock_guard lock(mutex);
                    done[k].emplace(std::move(part));
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!failure) failure = std::current_exception();
                    stop = true;
                }
                changed.notify_all();
            }
        };
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        if (helpers.empty()) return false;
        struct Join {
            std::vector<std::thread>& helpers;
            std::mutex& mutex;
            std::condition_variable& changed;
            bool& stop;
            ~Join() {
                {
                    std::lock_guard lock(mutex);
                    stop = true;
                }
                changed.notify_all();
                for (auto& h : helpers) h.join();
            }
        } join{helpers, mutex, changed, stop};
        for (std::size_t k = 0; k < parts; ++k) {
            std::optional<JsonWriter> part;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return done[k].has_value() || failure; });
                if (failure) std::rethrow_exception(failure);
                part.swap(done[k]);
                added = k + 1;
            }
            changed.notify_all();
            w.append(std::move(*part));  // may hand text to the sink
        }
        return true;
    }

    template <class R> void write_record(const R& r) {
        w.begin_object();
        fields::visit(*this, const_cast<R&>(r));  // the writer only reads
        w.end_object();
    }
    void write_list(const QStringList& v) {
        w.begin_array();
        for (const auto& s : v) w.value(QStringView(s));
        w.end_array();
    }
    void write_map(const TextMap& m) {
        w.begin_object();
        for (const auto& [k, val] : m) {
            w.key(QStringView(k));
            w.value(QStringView(val));
        }
        w.end_object();
    }
};

// ---- reading -------------------------------------------------------------------------

[[noreturn]] void shape_error(const QString& what) {
    throw Error(QStringLiteral("ProfileReadError"), what);
}

// The text of a number or flag found where text is expected: whole numbers in decimal,
// other numbers in their shortest form that reads back as the same double, flags as
// "true" / "false". Nothing for null, lists and objects.
std::optional<QString> scalar_text(simdjson::dom::element e) {
    switch (e.type()) {
    case simdjson::dom::element_type::INT64: return QString::number(qlonglong(int64_t(e)));
    case simdjson::dom::element_type::UINT64: return QString::number(qulonglong(uint64_t(e)));
    case simdjson::dom::element_type::DOUBLE: {
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, double(e));
        return QString::fromLatin1(buf, qsizetype(r.ptr - buf));
    }
    case simdjson::dom::element_type::BOOL: return bool(e) ? QStringLiteral("true") : QStringLiteral("false");
    default: return std::nullopt;
    }
}

std::optional<qint64> whole_number(double d) {
    if (d >= -0x1p63 && d < 0x1p63 && d == std::trunc(d)) return qint64(d);
    return std::nullopt;
}

// A text that holds a whole number: "3", " -7 ", "+8", "3.0", "3e2"; nothing for anything
// else or a number outside the 64-bit range.
std::optional<qint64> whole_number_text(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    const char* const b = s.data();
    const char* const e = b + s.size();
    int64_t i;
    if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) return qint64(i);
    double d;
    if (auto r = std::from_chars(b, e, d); r.ec == std::errc() && r.ptr == e && std::isfinite(d)) return whole_number(d);
    return std::nullopt;
}

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// True when `text` is ASCII and equals `bytes`.
bool equals_ascii(const QString& text, std::string_view bytes) {
    const QChar* c = text.constData();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80 || c[i].unicode() != static_cast<unsigned char>(bytes[i]))
            return false;
    return true;
}

// Reads at most one long list of records on a second thread. The lists of a profile are
// independent, so the records come out the same; a failure there is reported as if the
// lists had been read in order (see profile_from_json).
class Background {
public:
    static constexpr std::size_t MIN_RECORDS = 20000;

    // Starts `work` on the second thread when the list is long, the machine has a second
    // processor and no list was handed over yet; false when the caller should read it.
    bool take(std::size_t records, std::function<void()> work) {
        if (started_ || records < MIN_RECORDS || std::thread::hardware_concurrency() < 2) return false;
        try {
            done_ = std::async(std::launch::async, [work = std::move(work)] {
                detail::DeferGeneratedDefaults defer;  // per thread
                work();
            });
        } catch (const std::system_error&) {
            return false;  // no thread to be had: read it here
        }
        started_ = true;
        return true;
    }
    // Waits for the handed-over list; passes on its failure.
    void finish() {
        if (started_) {
            started_ = false;
            done_.get();
        }
    }
    // Waits without passing anything on (the caller is already failing).
    void abandon() noexcept {
        if (started_) {
            started_ = false;
            done_.wait();
        }
    }
    ~Background() { abandon(); }

private:
    bool started_ = false;
    std::future<void> done_;
};

// The member names of record type R, in visit order.
struct NameCollector {
    std::vector<std::string_view> names;
    template <class T> void field(std::string_view name, T&) { names.push_back(name); }
    void generated_id(std::string_view name, QString&, const char*) { names.push_back(name); }
    void generated_now(std::string_view name, QString&) { names.push_back(name); }
};
template <class R> const std::vector<std::string_view>& field_names() {
    static const std::vector<std::string_view> names = [] {
        NameCollector c;
        R r;
        fields::visit(c, r);
        return c.names;
    }();
    return names;
}

struct Reader {
    simdjson::dom::object obj;
    // Files written by this program carry the members in field order, so each lookup first
    // tries the member after the previous match before searching the whole object.
    simdjson::dom::object::iterator cursor = obj.begin();
    simdjson::dom::object::iterator end = obj.end();
    RecentTexts* recent = nullptr;  // shared by the records of one list
    int slot = 0;                   // place of the next text field in the visit order
    // Top level only: a long list may be read on a second thread while the main thread
    // goes on with the later sections. The result is the same as reading in order.
    Background* background = nullptr;

    // Members found so far. When every member of the object was found once, no name occurs
    // twice; otherwise the record is read again with `last_wins`.
    std::size_t found = 0;
    // Every member found so far was found at the cursor: they are the members before it.
    bool in_order = true;
    // Each lookup goes through all members and the last one of the name wins.
    bool last_wins = false;

    explicit Reader(simdjson::dom::object o) : obj(o), cursor(o.begin()), end(o.end()) {}

    bool lookup(std::string_view name, simdjson::dom::element& out) {
        if (last_wins) {
            bool any = false;
            for (auto [k, val] : obj) {
                if (k == name) {
                    out = val;
                    any = true;
                }
            }
            return any;
        }
        if (cursor != end && cursor.key() == name) {
            out = cursor.value();
            ++cursor;
            ++found;
            return true;
        }
        if (obj.at_key(name).get(out) != simdjson::SUCCESS) return false;
        ++found;
        in_order = false;
        return true;
    }
    // After a visit of record type R: true when a field's name may occur more than once in
    // the object, so that the first match of a lookup need not be the last. When all
    // members were found, none repeats. When the members found were those before the
    // cursor, a repeat is one of the members after it that bears a field's name (members
    // that are no field, as from a newer version, cost no second reading).
    template <class R> bool may_repeat() const { return found != obj.size() && may_repeat_among_rest<R>(); }
    template <class R> [[gnu::noinline]] bool may_repeat_among_rest() const {
        if (!in_order) return true;
        const auto& names = field_names<R>();
        for (auto it = cursor; it != end; ++it)
            if (std::find(names.begin(), names.end(), it.key()) != names.end()) return true;
        return false;
    }

    void assign(simdjson::dom::element e, QString& v) {
        std::string_view s;
        if (e.get_string().get(s) == simdjson::SUCCESS) {
            assign_text(s, v);
            return;
        }
        ++slot;
        if (auto text = scalar_text(e)) v = *text;
    }
    void assign_text(std::string_view s, QString& v) {
        RecentTexts::Slot* recent_slot = recent && slot < RecentTexts::SLOTS ? &recent->entries[slot] : nullptr;
        ++slot;
        // Most enumerated values equal the field's default: keep the shared default text
        // instead of allocating a copy.
        if (v.size() == qsizetype(s.size()) && equals_ascii(v, s)) return;
        if (!recent_slot) {
            v = text_of(s);
            return;
        }
        if (recent_slot->set && recent_slot->bytes == s) {
            v = recent_slot->text;
            return;
        }
        v = record_text(s);
        recent_slot->bytes = s;
        recent_slot->text = v;
        recent_slot->set = true;
    }
    void field(std::string_view name, QString& v) {
        simdjson::dom::element e;
        if (lookup(name, e)) assign(e, v);
        else ++slot;
    }
    void field(std::string_view name, bool& v) {
        simdjson::dom::element e;
        if (!lookup(name, e)) return;
        bool b;
        if (e.get_bool().get(b) == simdjson::SUCCESS) {
            v = b;
            return;
        }
        std::string_view s;
        int64_t i;
        if (e.get_string().get(s) == simdjson::SUCCESS) {
            const QString t = text_of(s).trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) v = true;
            else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) v = false;
        } else if (e.get_int64().get(i) == simdjson::SUCCESS && (i == 0 || i == 1)) {
            v = i == 1;
        }
    }
    void field(std::string_view name, qint64& v) {
        simdjson::dom::element e;
        if (!lookup(name, e)) return;
        int64_t i;
        double d;
        std::string_view s;
        if (e.get_int64().get(i) == simdjson::SUCCESS) {
            v = i;
        } else if (e.get_double().get(d) == simdjson::SUCCESS) {
            if (auto whole = whole_number(d)) v = *whole;
        } else if (e.get_string().get(s) == simdjson::SUCCESS) {
            if (auto whole = whole_number_text(s)) v = *whole;
        }
    }
    void field(std::string_view name, QStringList& v) {
        simdjson::dom::element e;
        if (!lookup(name, e)) return;
        simdjson::dom::array a;
        std::string_view s;
        if (e.get_array().get(a) == simdjson::SUCCESS) {
            v = read_list(a);
        } else if (e.get_string().get(s) == simdjson::SUCCESS) {
            v = QStringList{text_of(s)};
        } else if (auto one = scalar_text(e)) {
            v = QStringList{*one};
        }
    }
    void field(std::string_view name, TextMap& v) {
        simdjson::dom::element e;
        simdjson::dom::object o;
        if (lookup(name, e) && e.get_object().get(o) == simdjson::SUCCESS) v = read_map(o);
    }
    void field(std::string_view name, std::vector<TextMap>& v) {
        simdjson::dom::element e;
        if (!lookup(name, e)) return;
        simdjson::dom::array a;
        simdjson::dom::object one;
        if (e.get_object().get(one) == simdjson::SUCCESS) {
            v = {read_map(one)};
            return;
        }
        if (e.get_array().get(a) != simdjson::SUCCESS) return;
        v.clear();
        for (auto el : a) {
            simdjson::dom::object o;
            if (el.get_object().get(o) == simdjson::SUCCESS) v.push_back(read_map(o));
        }
    }
    void generated_id(std::string_view name, QString& v, const char* prefix) {
        simdjson::dom::element e;
        std::string_view s;
        if (lookup(name, e) && e.get_string().get(s) == simdjson::SUCCESS && !blank(s)) {
            assign_text(s, v);
            return;
        }
        ++slot;
        v = new_id(QString::fromLatin1(prefix));
    }
    void generated_now(std::string_view name, QString& v) {
        simdjson::dom::element e;
        std::string_view s;
        if (lookup(name, e) && e.get_string().get(s) == simdjson::SUCCESS) {
            assign_text(s, v);
            return;
        }
        ++slot;
        v = now_iso();
    }

    template <class R> void record(std::string_view name, R& r) {
        simdjson::dom::element e;
        if (!lookup(name, e)) return;
        simdjson::dom::object o;
        if (e.get_object().get(o) != simdjson::SUCCESS)
            shape_error(QStringLiteral("The profile section \"%1\" is not an object.").arg(text_of(name)));
        r = read_record<R>(o);
    }
    template <class R> void records(std::string_view name, std::vector<R>& rs) {
        simdjson::dom::element e;
        if (!lookup(name, e)) return;
        simdjson::dom::array a;
        if (e.get_array().get(a) != simdjson::SUCCESS)
            shape_error(QStringLiteral("The profile section \"%1\" is not a list.").arg(text_of(name)));
        if (background && background->take(a.size(), [name, a, &rs] { read_list(name, a, rs); })) return;
        read_list(name, a, rs);
    }
    template <class R> static void read_list(std::string_view name, simdjson::dom::array a, std::vector<R>& rs) {
        rs.clear();
        rs.reserve(a.size() + LIST_SPARE);
        RecentTexts recent;
        for (auto el : a) {
            simdjson::dom::object o;
            if (el.get_object().get(o) != simdjson::SUCCESS)
                shape_error(QStringLiteral("An entry of the profile section \"%1\" is not an object.").arg(text_of(name)));
            rs.push_back(read_record<R>(o, &recent));
        }
    }

    // The entries of `a` into the records from `out` on (as many as `a` has entries).
    template <class R> static void read_list_into(std::string_view name, simdjson::dom::array a, R* out) {
        RecentTexts recent;
        for (auto el : a) {
            simdjson::dom::object o;
            if (el.get_object().get(o) != simdjson::SUCCESS)
                shape_error(QStringLiteral("An entry of the profile section \"%1\" is not an object.").arg(text_of(name)));
            read_record_into(o, &recent, *out++);
        }
    }

    static QStringList read_list(simdjson::dom::array a) {
        QStringList out;
        out.reserve(qsizetype(a.size()));
        for (auto el : a) {
            std::string_view s;
            if (el.get_string().get(s) == simdjson::SUCCESS) out.push_back(text_of(s));
            else if (auto text = scalar_text(el)) out.push_back(*text);
        }
        return out;
    }
    static TextMap read_map(simdjson::dom::object o) {
        TextMap m;
        for (auto [k, val] : o) {
            std::string_view s;
            if (val.get_string().get(s) == simdjson::SUCCESS) m.set(text_of(k), text_of(s));
            else if (auto text = scalar_text(val)) m.set(text_of(k), *text);
        }
        return m;
    }

    template <class R>
    [[gnu::noinline]] static void read_last_wins(simdjson::dom::object o, RecentTexts* recent, Reader& sub, R& r) {
        r = R();
        sub = Reader(o);
        sub.recent = recent;
        sub.last_wins = true;
        fields::visit(sub, r);
    }

    template <class R> static R read_record(simdjson::dom::object o, RecentTexts* recent = nullptr) {
        R r;  // generated defaults are deferred by the caller and filled in by the visitor
        read_record_into(o, recent, r);
        return r;
    }
    // Reads into `r`, a record as constructed while generated defaults are deferred.
    template <class R> static void read_record_into(simdjson::dom::object o, RecentTexts* recent, R& r) {
        Reader sub(o);
        sub.recent = recent;
        fields::visit(sub, r);
        // Some member was not a field, or a name came twice: read the record again so that
        // the last member of each name is the one kept.
        if (sub.may_repeat<R>()) read_last_wins(o, recent, sub, r);
        if constexpr (std::is_same_v<R, SalesReportProfile>) {
            simdjson::dom::element e;
            if (!sub.lookup("week_end", e))
                r.week_end = r.week_start == QLatin1String("friday") ? QStringLiteral("wednesday")
                                                                      : QStringLiteral("sunday");
        }
    }
};

}  // namespace

namespace {
void write_profile(JsonWriter& w, const AppProfile& profile, unsigned threads = 1) {
    Writer v{w, threads};
    w.begin_object();
    w.key("schema_version");
    w.value(AppProfile::schema_version);
    fields::visit_sections(v, const_cast<AppProfile&>(profile));
    w.end_object();
}
}  // namespace

namespace {
unsigned writing_threads() { return std::min(std::max(1u, std::thread::hardware_concurrency()), 8u); }
}  // namespace

std::string profile_to_json(const AppProfile& profile, bool redact_secrets) {
    return detail::profile_to_json(profile, redact_secrets, writing_threads());
}

namespace detail {
std::string profile_to_json(const AppProfile& profile, bool redact_secrets, unsigned threads) {
    JsonWriter w;
    w.set_redact_secrets(redact_secrets);
    w.reserve(256 + profile.inventory.size() * 700 + profile.sales.size() * 560 + profile.outcomes.size() * 400);
    write_profile(w, profile, std::min(std::max(1u, threads), writing_threads()));
    return w.take();
}
}  // namespace detail

void write_profile_json(const AppProfile& profile, const JsonWriter::Sink& sink, bool redact_secrets) {
    JsonWriter w;
    w.set_redact_secrets(redact_secrets);
    w.reserve(PROFILE_WRITE_PIECE + (64 << 10));
    w.set_sink(sink, PROFILE_WRITE_PIECE);
    write_profile(w, profile, writing_threads());
    w.finish();
}

namespace {
// While a large profile is parsed, a second thread has the kernel supply the fresh memory
// pages the parser is about to fill (its index of the text's structure, the document's tape
// and its copies of the texts), so that the parsing thread does not stop for each of them.
// The contents are not touched: pages already in place stay as they are. Only a hint, sized
// from the text's length; without the means (another system, no second thread) nothing
// happens.
class ParserPrefault {
public:
    static constexpr std::size_t MIN_TEXT = std::size_t(8) << 20;

    ParserPrefault(simdjson::dom::parser& parser, std::size_t text_size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        if (text_size < MIN_TEXT || std::thread::hardware_concurrency() < 2) return;
        if (parser.allocate(text_size) != simdjson::SUCCESS) return;  // parse() would fail the same way
        // Measured on profiles: about n/2 bytes of index and of tape, and 2n/3 of texts for n
        // bytes of text; each buffer has room for more than that.
        auto* index = reinterpret_cast<char*>(parser.implementation->structural_indexes.get());
        auto* tape = reinterpret_cast<char*>(parser.doc.tape.get());
        auto* texts = reinterpret_cast<char*>(parser.doc.string_buf.get());
        const std::size_t n = text_size;
        try {
            helper_ = std::thread([=] {
                constexpr std::size_t STEPS = 64;  // in the order the parser fills them
                for (std::size_t i = 0; i < STEPS; ++i) populate(index + n / 2 * i / STEPS, n / 2 / STEPS + 4096);
                for (std::size_t i = 0; i < STEPS; ++i) {
                    populate(tape + n / 2 * i / STEPS, n / 2 / STEPS + 4096);
                    populate(texts + n * 2 / 3 * i / STEPS, n * 2 / 3 / STEPS + 4096);
                }
            });
        } catch (const std::system_error&) {
        }
#else
        (void)parser, (void)text_size;
#endif
    }
    ~ParserPrefault() {
        if (helper_.joinable()) helper_.join();
    }
    ParserPrefault(const ParserPrefault&) = delete;
    ParserPrefault& operator=(const ParserPrefault&) = delete;

private:
    static void populate(char* from, std::size_t length) { populate_pages(from, length); }
    std::thread helper_;
};

[[noreturn]] void not_json(const JsonScanError& e) {
    shape_error(QStringLiteral("The profile is not valid JSON: %1 at line %2, column %3.").arg(e.what).arg(e.line).arg(e.column));
}

// ---- a large text read in parts ---------------------------------------------------------
//
// The profile writer puts one member or element per line. A raw line break is never inside
// a JSON string, so in its files the long lists can be found, counted and cut apart without
// parsing: a line break followed by two blanks and a quote starts a member of the top
// level, one followed by four blanks and "{" an element of a top-level list. Such a text is
// read as its skeleton (the text with the elements of the long lists of records cut out)
// and the cut-out elements in parts of about `part_bytes` (cut where an element line follows
// a comma), each part read as a list of its own on one of several threads, straight into
// its records. When the skeleton is JSON, each cut-out list is a section of its top level
// that occurs once, and each part is a JSON list with as many entries as lines were
// counted for it, the whole text is JSON and reading the pieces gives what reading it whole
// gives. Whenever something does not fit (another layout, text that is not JSON or that the
// parser does not take), nothing read this way is kept and the text is read whole.

// Runs task(i, worker) for every i in [0, count) on up to `threads` threads (this one
// included); `make` builds each thread's worker. A thread that cannot be started leaves its
// share to the others. The first exception stops the rest and is passed on.
template <class Worker, class Make, class Task>
void run_on_threads(std::size_t count, unsigned threads, const Make& make, const Task& task) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const auto loop = [&] {
        try {
            Worker worker = make();
            for (std::size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
                task(i, worker);
        } catch (...) {
            stop = true;
            std::lock_guard guard(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(loop);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the others do the rest
        }
    }
    loop();
    for (auto& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

// What find_lines finds in one stretch of a text: the index of each line break that two
// blanks and a quote, "]" or "}" follow (`top`), and of each that ELEMENT_INDENT blanks and
// "{" follow (`elements`: an element of a top-level list, in the writer's layout).
struct Lines {
    std::vector<std::size_t> top;
    std::vector<std::size_t> elements;
};
constexpr std::size_t ELEMENT_INDENT = 4;

void find_lines(const char* p, std::size_t size, std::size_t from, std::size_t to, Lines& out) {
    to = std::min(to, size >= ELEMENT_INDENT + 2 ? size - (ELEMENT_INDENT + 2) : 0);
    std::size_t i = from;
    const auto top_at = [&](std::size_t k) {
        return p[k + 1] == ' ' && p[k + 2] == ' ' && (p[k + 3] == '"' || p[k + 3] == ']' || p[k + 3] == '}');
    };
    const auto element_at = [&](std::size_t k) {
        return p[k + 1] == ' ' && p[k + 2] == ' ' && p[k + 3] == ' ' && p[k + 4] == ' ' && p[k + 5] == '{';
    };
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i brace = _mm_set1_epi8('}');
    const __m128i open = _mm_set1_epi8('{');
    for (; i + 16 <= to; i += 16) {
        const auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)); };
        // A line break and two blanks, then what decides.
        const __m128i lead =
            _mm_and_si128(_mm_cmpeq_epi8(at(0), newline), _mm_and_si128(_mm_cmpeq_epi8(at(1), blank), _mm_cmpeq_epi8(at(2), blank)));
        const __m128i c3 = at(3);
        const __m128i top = _mm_and_si128(
            lead, _mm_or_si128(_mm_cmpeq_epi8(c3, quote), _mm_or_si128(_mm_cmpeq_epi8(c3, bracket), _mm_cmpeq_epi8(c3, brace))));
        const __m128i element = _mm_and_si128(
            _mm_and_si128(lead, _mm_cmpeq_epi8(c3, blank)),
            _mm_and_si128(_mm_cmpeq_epi8(at(4), blank), _mm_cmpeq_epi8(at(5), open)));
        for (unsigned mask = unsigned(_mm_movemask_epi8(top)); mask; mask &= mask - 1)
            out.top.push_back(i + std::size_t(__builtin_ctz(mask)));
        for (unsigned mask = unsigned(_mm_movemask_epi8(element)); mask; mask &= mask - 1)
            out.elements.push_back(i + std::size_t(__builtin_ctz(mask)));
    }
#endif
    for (; i < to; ++i) {
        if (p[i] != '\n') continue;
        if (top_at(i)) out.top.push_back(i);
        else if (element_at(i)) out.elements.push_back(i);
    }
}

// A long list found in the text: its name and the text of its elements, cut into parts.
struct CutList {
    std::string_view name;
    std::size_t begin = 0, end = 0;  // the elements, from after "[\n" to before "\n  ]"
    struct Part {
        std::size_t begin, end;  // the part's elements
        std::size_t first;       // the number of elements before it in the list
        std::size_t count;       // its elements
    };
    std::vector<Part> parts;
    std::size_t count = 0;  // elements in all
};

// True for the names of the sections that are lists of records. Only those are cut out:
// what the skeleton does not show is read nowhere else.
struct ListNames {
    std::vector<std::string_view> names;
    template <class R> void record(std::string_view, R&) {}
    template <class R> void records(std::string_view name, std::vector<R>&) { names.push_back(name); }
};
bool is_list_section(std::string_view name) {
    static const std::vector<std::string_view> names = [] {
        ListNames v;
        AppProfile p;
        fields::visit_sections(v, p);
        return v.names;
    }();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The lists that `lines` (see find_lines) show in `text`, cut into parts of whole
// elements. Reads the text and owns nothing while it does (see MappedFile::read_guarded):
// what it finds goes straight into `lists`.
void plan_lists(std::string_view text, const Lines& lines, const detail::ReadTuning& tuning, std::vector<CutList>& lists) {
    const std::size_t part_bytes = std::max<std::size_t>(tuning.part_bytes, 1);
    const auto& top = lines.top;
    const auto& elements = lines.elements;
    for (std::size_t l = 0; l + 1 < top.size(); ++l) {
        const std::size_t at = top[l];
        if (text[at + 3] != '"' || text[top[l + 1] + 3] != ']') continue;
        // `  "name": [` and a line break, then the elements, then `  ]`.
        const std::size_t name_begin = at + 4;
        const std::size_t name_size = text.substr(name_begin, 65).find('"');
        if (name_size == std::string_view::npos) continue;
        const std::string_view name = text.substr(name_begin, name_size);
        const std::size_t begin = name_begin + name_size + 5;  // after the line break
        const std::size_t end = top[l + 1];
        if (!is_list_section(name) || text.compare(begin - 4, 4, ": [\n") != 0) continue;
        // The element lines of the list: the first right after the line break.
        auto first = std::lower_bound(elements.begin(), elements.end(), begin - 1);
        const auto last = std::lower_bound(first, elements.end(), end);
        if (first == last || *first != begin - 1) continue;
        CutList& list = lists.emplace_back();
        list.name = name;
        list.begin = begin;
        list.end = end;
        list.count = std::size_t(last - first);
        list.parts.reserve((end - begin) / part_bytes + 2);
        // A part ends where an element line follows ",": there, and only there, the
        // elements are apart.
        std::size_t from = begin, from_index = 0;
        for (auto it = first + 1; it != last; ++it) {
            if (*it - from < part_bytes || text[*it - 1] != ',') continue;
            const std::size_t index = std::size_t(it - first);
            list.parts.push_back({from, *it - 1, from_index, index - from_index});
            from = *it + 1;
            from_index = index;
        }
        list.parts.push_back({from, end, from_index, list.count - from_index});
    }
}

// The long lists of a text in the writer's layout; empty when there are none or when
// `read_text` (which runs each step that reads the text) reports the text gone.
template <class ReadText>
std::vector<CutList> find_long_lists(std::string_view text, unsigned threads, const detail::ReadTuning& tuning,
                                     const ReadText& read_text) {
    const std::size_t n = text.size();
    const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(threads, n / (std::size_t(1) << 20)));
    std::vector<Lines> found(slices);
    for (auto& f : found) {
        f.top.reserve(64);
        f.elements.reserve(n / slices / 256);  // the writer's records are longer than that
    }
    std::atomic<bool> gone{false};
    run_on_threads<int>(slices, threads, [] { return 0; }, [&](std::size_t s, int&) {
        if (!read_text([&] { find_lines(text.data(), n, n * s / slices, n * (s + 1) / slices, found[s]); }))
            gone = true;
    });
    if (gone) return {};
    Lines lines;
    for (const auto& f : found) {
        lines.top.insert(lines.top.end(), f.top.begin(), f.top.end());
        lines.elements.insert(lines.elements.end(), f.elements.begin(), f.elements.end());
    }
    found.clear();

    std::vector<CutList> lists;
    if (!read_text([&] { plan_lists(text, lines, tuning, lists); })) return {};
    return lists;
}


// True when, in JSON text `s`, each of `offsets` (rising) lies at nesting depth 2.
bool at_depth_two(std::string_view s, const std::vector<std::size_t>& offsets) {
    int depth = 0;
    bool in_string = false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < s.size() && k < offsets.size(); ++i) {
        while (k < offsets.size() && offsets[k] == i) {
            if (in_string || depth != 2) return false;
            ++k;
        }
        const char c = s[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return k == offsets.size();
}

// Per thread: a parser and the text of one part, kept from part to part.
struct PartReader {
    simdjson::dom::parser parser;
    std::string text;
};

// Room for the records of a long list, filled on several threads. The fresh pages of a
// large list are asked for as huge pages where the system offers them, which spares most
// of the page faults of filling it.
template <class R> void make_room(std::vector<R>& rs, std::size_t count) {
    rs.clear();
    rs.reserve(count + LIST_SPARE);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(rs.data()) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(rs.data() + rs.capacity())) & ~(HUGE_PAGE - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    rs.resize(count);  // generated defaults deferred: plain empty records
}

// Reads the cut-out lists into their sections of a profile once the skeleton is read:
// room for every list's records first, then one job per part that fills its records.
struct PartsPlanner {
    const std::vector<CutList>& lists;
    struct Job {
        std::size_t begin, end, count;
        std::function<void(simdjson::dom::array)> read;
    };
    std::vector<Job> jobs;

    template <class R> void record(std::string_view, R&) {}
    template <class R> void records(std::string_view name, std::vector<R>& rs) {
        for (const CutList& list : lists) {
            if (list.name != name) continue;
            make_room(rs, list.count);
            R* const records = rs.data();
            for (const auto& part : list.parts)
                jobs.push_back({part.begin, part.end, part.count, [name, out = records + part.first](simdjson::dom::array a) {
                                    Reader::read_list_into(name, a, out);
                                }});
        }
    }
};

// The profile read in parts, or nothing when the text does not fit the layout or a piece is
// not read as it would be in the whole text. `gone`: the text vanished under the reading.
std::optional<AppProfile> read_in_parts(std::string_view text, const ReadStep& guarded, const detail::ReadTuning& tuning,
                                        bool& gone) {
    std::atomic<bool> vanished{false};
    struct Report {
        std::atomic<bool>& vanished;
        bool& gone;
        ~Report() { gone = vanished.load(); }
    } report{vanished, gone};
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::min(hardware, tuning.threads ? tuning.threads : std::min(hardware, 8u));
    const auto read_text = [&](const std::function<void()>& step) {
        if (!guarded) {
            step();
            return true;
        }
        if (guarded(step)) return true;
        vanished = true;
        return false;
    };

    std::vector<CutList> lists;
    std::string skeleton;
    std::vector<std::size_t> splices;  // where the lists were cut out of the skeleton
    bool bom = false;
    if (!read_text([&] { bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0; })) return std::nullopt;
    if (bom) text.remove_prefix(3);
    lists = find_long_lists(text, threads, tuning, read_text);
    if (vanished) return std::nullopt;
    if (lists.empty()) return std::nullopt;
    std::size_t skeleton_size = text.size();
    for (const auto& list : lists) skeleton_size -= list.end - list.begin;
    skeleton.reserve(skeleton_size + simdjson::SIMDJSON_PADDING);
    splices.reserve(lists.size());
    if (!read_text([&] {
            std::size_t from = 0;
            for (const auto& list : lists) {
                skeleton.append(text.data() + from, list.begin - from);
                splices.push_back(skeleton.size());
                from = list.end;
            }
            skeleton.append(text.data() + from, text.size() - from);
        }))
        return std::nullopt;

    // The skeleton, read as the whole text would be; the cut-out lists read empty in it.
    AppProfile p;
    {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        simdjson::dom::object obj;
        if (parser.parse(skeleton.data(), skeleton.size(), false).get(root) != simdjson::SUCCESS ||
            root.get_object().get(obj) != simdjson::SUCCESS || !at_depth_two(skeleton, splices))
            return std::nullopt;
        for (std::size_t i = 0; i < lists.size(); ++i)
            for (std::size_t k = 0; k < i; ++k)
                if (lists[k].name == lists[i].name) return std::nullopt;
        for (const auto& list : lists) {
            int seen = 0;
            for (auto [key, value] : obj) seen += key == list.name;
            if (seen != 1) return std::nullopt;
        }
        detail::DeferGeneratedDefaults defer;
        Reader r(obj);
        r.last_wins = true;
        try {
            fields::visit_sections(r, p);
        } catch (const Error&) {
            return std::nullopt;  // reported as the whole text's reading reports it
        }
    }

    PartsPlanner planner{lists, {}};
    {
        detail::DeferGeneratedDefaults defer;
        fields::visit_sections(planner, p);
    }
    // One level shallower in a part than in the text: the parts' parsers allow one level less.
    const std::size_t part_depth = simdjson::DEFAULT_MAX_DEPTH - 1;
    std::atomic<bool> refused{false};
    try {
        run_on_threads<PartReader>(
            planner.jobs.size(), threads,
            [&] {
                PartReader reader;
                if (reader.parser.allocate(std::max<std::size_t>(tuning.part_bytes, 64) + (64 << 10), part_depth) !=
                    simdjson::SUCCESS)
                    throw std::bad_alloc();
                return reader;
            },
            [&](std::size_t j, PartReader& reader) {
                if (refused) return;
                const auto& job = planner.jobs[j];
                const std::size_t length = job.end - job.begin;
                reader.text.resize(length + 2 + simdjson::SIMDJSON_PADDING);
                char* d = reader.text.data();
                if (!read_text([&] { std::memcpy(d + 1, text.data() + job.begin, length); })) {
                    refused = true;
                    return;
                }
                d[0] = '[';
                d[length + 1] = ']';
                simdjson::dom::array a;
                if (reader.parser.parse(d, length + 2, false).get_array().get(a) != simdjson::SUCCESS ||
                    a.size() != job.count) {
                    refused = true;
                    return;
                }
                detail::DeferGeneratedDefaults defer;
                job.read(a);
            });
    } catch (const Error&) {
        return std::nullopt;  // an entry that is no record: reported by the whole reading
    }
    if (refused) return std::nullopt;
    if (tuning.read_in_parts) *tuning.read_in_parts = true;
    return p;
}

std::optional<AppProfile> read_profile(std::string_view text, bool padded, const ReadStep& guarded,
                                       const detail::ReadTuning& tuning = {}) {
    static_assert(JSON_READ_PADDING >= qsizetype(simdjson::SIMDJSON_PADDING));
    if (text.size() >= tuning.min_text) {
        bool gone = false;
        if (auto p = read_in_parts(text, guarded, tuning, gone)) return p;
        if (gone) return std::nullopt;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::error_code err = simdjson::SUCCESS;
    std::optional<JsonScan> scan;
    // Only parsing reads the text; the document keeps copies of what it needs.
    const auto parse = [&] {
        // A byte-order mark, as some editors write one, is not part of the text.
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
        {
            ParserPrefault prefault(parser, text.size());
            err = parser.parse(text.data(), text.size(), !padded).get(root);
        }
        // Refused: either the text is not JSON (find where), or it holds what the parser
        // cannot take (lone surrogate escapes, numbers beyond its ranges): parse a mended copy.
        if (err) scan = scan_json(text, simdjson::SIMDJSON_PADDING);
    };
    if (guarded) {
        if (!guarded(parse)) return std::nullopt;
    } else {
        parse();
    }
    if (scan && scan->error) not_json(*scan->error);
    if (scan && scan->mended) err = parser.parse(scan->text.data(), scan->text.size(), false).get(root);
    if (err) shape_error(QStringLiteral("The profile is not valid JSON: %1").arg(QString::fromLatin1(simdjson::error_message(err))));
    simdjson::dom::object obj;
    if (root.get_object().get(obj) != simdjson::SUCCESS) shape_error(QStringLiteral("The profile is not a JSON object."));
    AppProfile p;  // sections the file does not carry keep these defaults
    detail::DeferGeneratedDefaults defer;
    Background background;
    Reader r(obj);
    r.background = &background;
    r.last_wins = true;  // a handful of sections: a section given twice is read from its last
    try {
        fields::visit_sections(r, p);
    } catch (...) {
        // A list read in the background comes earlier in the file than whatever failed
        // here after it was handed over, so its own failure is the one to report.
        background.finish();
        throw;
    }
    background.finish();
    return p;
}
}  // namespace

AppProfile profile_from_json(const QByteArray& utf8) {
    const bool padded = utf8.capacity() - utf8.size() >= JSON_READ_PADDING;
    return *read_profile(std::string_view(utf8.constData(), std::size_t(utf8.size())), padded, nullptr);
}

std::optional<AppProfile> profile_from_padded_json(std::string_view text, const ReadStep& guarded) {
    return read_profile(text, true, guarded);
}

namespace detail {
AppProfile profile_from_json(const QByteArray& utf8, const ReadTuning& tuning) {
    const bool padded = utf8.capacity() - utf8.size() >= JSON_READ_PADDING;
    return *read_profile(std::string_view(utf8.constData(), std::size_t(utf8.size())), padded, nullptr, tuning);
}
}  // namespace detail

template <class R> void to_dict(JsonWriter& w, const R& record) {
    Writer v{w};
    v.write_record(record);
}

template <class R> R from_dict(simdjson::dom::object object) {
    detail::DeferGeneratedDefaults defer;
    return Reader::read_record<R>(object);
}

#define KESTROVA_RECORD_JSON(R)                             \
    template void to_dict<R>(JsonWriter&, const R&);         \
    template R from_dict<R>(simdjson::dom::object);
KESTROVA_RECORD_JSON(BusinessProfile)
KESTROVA_RECORD_JSON(InventoryItem)
KESTROVA_RECORD_JSON(SourceProfile)
KESTROVA_RECORD_JSON(DestinationProfile)
KESTROVA_RECORD_JSON(PriceProfile)
KESTROVA_RECORD_JSON(CleanupProfile)
KESTROVA_RECORD_JSON(ExistingStockProfile)
KESTROVA_RECORD_JSON(AppearanceProfile)
KESTROVA_RECORD_JSON(JobRecord)
KESTROVA_RECORD_JSON(SetupProgress)
KESTROVA_RECORD_JSON(SalesReportProfile)
KESTROVA_RECORD_JSON(SaleEvent)
KESTROVA_RECORD_JSON(SalesCategoryPreference)
KESTROVA_RECORD_JSON(OutcomeRecord)
#undef KESTROVA_RECORD_JSON

}  // namespace kestrova
