#include "core/profile/profile_json.h"

#include "core/io/error.h"
#include "core/io/json_scan.h"
#include "core/profile/record_fields.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

// ---- writing -------------------------------------------------------------------------

struct Writer {
    JsonWriter& w;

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
        for (const auto& r : rs) write_record(r);
        w.end_array();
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
        rs.reserve(a.size());
        RecentTexts recent;
        for (auto el : a) {
            simdjson::dom::object o;
            if (el.get_object().get(o) != simdjson::SUCCESS)
                shape_error(QStringLiteral("An entry of the profile section \"%1\" is not an object.").arg(text_of(name)));
            rs.push_back(read_record<R>(o, &recent));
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
        return r;
    }
};

}  // namespace

namespace {
void write_profile(JsonWriter& w, const AppProfile& profile) {
    Writer v{w};
    w.begin_object();
    w.key("schema_version");
    w.value(AppProfile::schema_version);
    fields::visit_sections(v, const_cast<AppProfile&>(profile));
    w.end_object();
}
}  // namespace

std::string profile_to_json(const AppProfile& profile, bool redact_secrets) {
    JsonWriter w;
    w.set_redact_secrets(redact_secrets);
    w.reserve(256 + profile.inventory.size() * 700 + profile.sales.size() * 560 + profile.outcomes.size() * 400);
    write_profile(w, profile);
    return w.take();
}

void write_profile_json(const AppProfile& profile, const JsonWriter::Sink& sink, bool redact_secrets) {
    JsonWriter w;
    w.set_redact_secrets(redact_secrets);
    w.reserve(PROFILE_WRITE_PIECE + (64 << 10));
    w.set_sink(sink, PROFILE_WRITE_PIECE);
    write_profile(w, profile);
    w.finish();
}

namespace {
// While a large profile is parsed, a second thread has the kernel supply the fresh memory
// pages the parser is about to fill (its index of the text's structure, the document's tape
// and its copies of the texts), so that the parsing thread does not stop for each of them.
// The contents are not touched: pages already in place stay as they are. Only a hint, sized
// from the text's length; without the means (another system, no second thread) nothing
// happens.
class Prefault {
public:
    static constexpr std::size_t MIN_TEXT = std::size_t(8) << 20;

    Prefault(simdjson::dom::parser& parser, std::size_t text_size) {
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
    ~Prefault() {
        if (helper_.joinable()) helper_.join();
    }
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;

private:
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static void populate(char* from, std::size_t length) {
        static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(from) + length) & ~(page - 1);
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
#endif
    std::thread helper_;
};

[[noreturn]] void not_json(const JsonScanError& e) {
    shape_error(QStringLiteral("The profile is not valid JSON: %1 at line %2, column %3.").arg(e.what).arg(e.line).arg(e.column));
}

std::optional<AppProfile> read_profile(std::string_view text, bool padded, const ReadStep& guarded) {
    static_assert(JSON_READ_PADDING >= qsizetype(simdjson::SIMDJSON_PADDING));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::error_code err = simdjson::SUCCESS;
    std::optional<JsonScan> scan;
    // Only parsing reads the text; the document keeps copies of what it needs.
    const auto parse = [&] {
        // A byte-order mark, as some editors write one, is not part of the text.
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
        {
            Prefault prefault(parser, text.size());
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
