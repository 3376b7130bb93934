/*
 * Answers a question by scoring small text documents on the words they share with it.
 * build_documents gathers the built-in texts first and then, when a profile is given, documents
 * describing its settings, check results, connector safe tests and capabilities. retrieve splits
 * the question into tokens, scores each document with title words weighing more, and sorts and
 * cuts the list; answer formats the hits as a short reply. Nothing is cached between calls, so a
 * changed profile shows up in the next question, at the cost of running the checks again. The
 * knowledge_ helpers turn booleans, lists and maps into text that cannot be confused with its
 * surroundings.
 */
#include "core/assistant/rag.h"

#include "core/assistant/help_content.h"
#include "core/assistant/tutorial_content.h"
#include "core/connectors/connector_ref.h"
#include "core/connectors/connector_runtime.h"
#include "core/connectors/connectors.h"
#include "core/connectors/platform_catalog.h"
#include "core/io/json_writer.h"
#include "core/io/text_chars.h"
#include "core/setup/setup_checks.h"

#include <algorithm>

namespace kestrova {

namespace {

// Accepts lower-case ASCII only, so callers must lower the text first: in "POS" left as it is, no
// letter would count. Because '$', '.' and '-' belong to tokens, "$12.50" stays one token instead
// of falling apart into "12" and "50".
inline bool is_token_char(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
           c == u'$' || c == u'-';
}

// Calls `fn(QStringView)` for every token occurrence of the lower-cased text.
template <typename Fn>
void for_each_token(const QString& lowered, Fn&& fn) {
    // QChar wraps a single UTF-16 unit, so the text can be read as char16_t without converting or
    // copying it.
    const char16_t* data = reinterpret_cast<const char16_t*>(lowered.constData());
    const qsizetype n = lowered.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !is_token_char(data[i])) ++i;
        const qsizetype start = i;
        while (i < n && is_token_char(data[i])) ++i;
        // Runs of one character are dropped: "a 5 lb box" yields "lb" and "box". The view points
        // into the caller's string and must not be kept after that string is gone.
        if (i - start >= 2) fn(QStringView(lowered).mid(start, i - start));
    }
}

QString or_placeholder(const QString& value, const QString& placeholder) {
    return value.isEmpty() ? placeholder : value;
}

QString capitalized(const QString& text) { return upper_first(text, true); }

QString joined_words(const QStringList& words) { return words.join(QStringLiteral(", ")); }

QString capability_values(const std::vector<Capability>& capabilities) {
    QStringList values;
    for (Capability c : capabilities) values.append(capability_value(c));
    return joined_words(values);
}

// The source label must be Latin-1. Title and text are taken by value and moved in, so temporaries
// are not copied.
void add(std::vector<KnowledgeDocument>& docs, QString title, const char* source, QString text) {
    docs.push_back({std::move(title), QString::fromLatin1(source), std::move(text)});
}

// These come first in the document order, so they win ties against all other documents. Their
// wording is also what questions are matched against, so rephrasing a sentence changes which
// questions find it.
void add_system_documents(std::vector<KnowledgeDocument>& docs) {
    add(docs, QStringLiteral("Public Kestrova purpose"), "system",
        QStringLiteral("Public Kestrova is a configurable inventory management program. It learns how each user "
                       "gets inventory, where inventory is pushed, whether prices change, and what cleanup or "
                       "low-stock behavior the user wants."));
    add(docs, QStringLiteral("Safety model"), "system",
        QStringLiteral("Live destructive actions should not run until connector tests pass and the user confirms. "
                       "Setup should explain plain language choices and use safe defaults for beginners."));
    add(docs, QStringLiteral("Connector definition"), "system",
        QStringLiteral("A connector is the bridge between Kestrova and an inventory source, POS, website, file, "
                       "email, API, CMS, or dashboard. Connectors may be API, dashboard, file import, direct, CMS, "
                       "email, manual, or custom."));
    add(docs, QStringLiteral("Adaptive platform model"), "system",
        QStringLiteral("A platform adapter tells Kestrova what a customer system can do. Capabilities include get "
                       "inventory, push inventory, update price, remove sold items, update quantity or status, "
                       "upload images, map fields, run safe tests, use APIs, use CMS tables, use dashboard "
                       "automation, exchange files, or require manual review."));
    add(docs, QStringLiteral("Universal connector runtime"), "system",
        QStringLiteral("The public connector runtime supports API, CMS, dashboard, file import, direct, email, "
                       "manual, and custom connector styles. It plans safe tests, read inventory, push inventory, "
                       "update price, remove sold items, update quantity/status, and upload image actions. Dry-run "
                       "is the default. Live write actions require explicit live permission and should be verified "
                       "by read-back or user confirmation."));
}

void add_fixed_documents(std::vector<KnowledgeDocument>& docs) {
    add_system_documents(docs);
    // The prefix is part of the searched title. A question containing "help" therefore gives every
    // one of these documents at least 4 points: 1 for the shared word and 3 because it is in the
    // title.
    for (const auto& [topic, text] : HELP_TEXT())
        add(docs, QStringLiteral("Help: ") + topic, "help", text);
    for (const auto& [step, tip] : GUIDED_TIPS())
        add(docs, QStringLiteral("Guided tip: ") + step, "guided_tip", tip);
    // Summary and steps form one document, so a question can match words from different steps. The
    // joining spaces keep the last word of one step from fusing with the first word of the next.
    for (const auto& topic : TUTORIALS())
        add(docs, QStringLiteral("Tutorial: ") + topic.title, "tutorial",
            topic.summary + QLatin1Char(' ') + topic.steps.join(QLatin1Char(' ')));
    for (const auto& spec : PLATFORMS) {
        const QString required =
            spec.required_details.isEmpty() ? QStringLiteral("none") : joined_words(spec.required_details);
        // Passing all values in one arg() call replaces the markers in a single pass. With chained
        // calls, a "%2" inside an inserted value would be taken for a marker and filled in by the
        // next one.
        add(docs, QStringLiteral("Platform adapter: ") + spec.label, "platform",
            QStringLiteral("Platform ID: %1. Applies to: %2. Connection types: %3. Capabilities: %4. "
                           "Required details: %5. Safe test: %6. Notes: %7")
                .arg(spec.platform_id, joined_words(spec.applies_to), joined_words(spec.connection_types),
                     capability_values(spec.capabilities), required, spec.safe_test, spec.notes));
    }
}

// Puts the saved settings into sentences, one document per record. The values are typed by users
// and may contain percent signs, so the single arg() call matters here as well; it takes only
// strings, which is why booleans go through knowledge_bool.
void add_profile_records(std::vector<KnowledgeDocument>& docs, const AppProfile& p) {
    const QString not_entered = QStringLiteral("not entered");
    add(docs, QStringLiteral("Business profile"), "profile",
        QStringLiteral("Business name: %1. Owner name: %2. Email: %3. Guidance mode: %4.")
            .arg(or_placeholder(p.business.business_name, not_entered), or_placeholder(p.business.owner_name, not_entered),
                 or_placeholder(p.business.email, not_entered), p.business.guidance_mode));

    // An unnamed source is titled by its type, so the title still has a word to match. The field
    // mapping is written with redaction on, because a mapping can hold values under secret keys.
    for (const auto& s : p.sources) {
        add(docs, QStringLiteral("Inventory source ") + (s.name.isEmpty() ? s.source_type : s.name), "profile",
            QStringLiteral("Inventory source type is %1. Access method is %2. Enabled: %3. Duplicate rule: %4. "
                           "Missing identity rule: %5. Test status: %6. Field mapping: %7. Notes: %8.")
                .arg(s.source_type, s.access_method, knowledge_bool(s.enabled), s.duplicate_rule,
                     s.missing_identity_rule, s.test_status, knowledge_map(s.field_mapping, true), s.notes));
    }
    // An unnamed destination is titled by its connection type here, but by its destination type in
    // add_capability_documents, so the two documents about it can carry different names.
    for (const auto& d : p.destinations) {
        add(docs,
            capitalized(d.destination_type) + QStringLiteral(" destination ") +
                (d.name.isEmpty() ? d.connection_type : d.name),
            "profile",
            QStringLiteral("Destination type is %1. Connection type is %2. Enabled: %3. Test status: %4. "
                           "Field mapping: %5. Notes: %6.")
                .arg(d.destination_type, d.connection_type, knowledge_bool(d.enabled), d.test_status,
                     knowledge_map(d.field_mapping, true), d.notes));
    }

    const auto& price = p.price_profile;
    add(docs, QStringLiteral("Price Sync profile"), "profile",
        QStringLiteral("Price Sync enabled: %1. Mode: %2. Sync time: %3. Apply to POS: %4. Apply to website: %5. "
                       "Daily prices: %6. Item rules: %7.")
            .arg(knowledge_bool(price.enabled), price.mode, price.sync_time, knowledge_bool(price.apply_to_pos),
                 knowledge_bool(price.apply_to_website), knowledge_map(price.daily_prices),
                 knowledge_map_list(price.item_price_rules)));

    // Both limits are stored as text, so only an empty one reads "not set"; a limit of "0" is
    // shown as 0.
    const auto& c = p.cleanup_profile;
    const QString not_set = QStringLiteral("not set");
    add(docs, QStringLiteral("Clean-up profile"), "profile",
        QStringLiteral("Clean-up enabled: %1. Sold item action: %2. POS item limit: %3. Low inventory threshold: %4. "
                       "Email alerts: %5. Dashboard alerts: %6. Restock suggestions: %7.")
            .arg(knowledge_bool(c.enabled), c.sold_item_action, or_placeholder(c.pos_item_limit, not_set),
                 or_placeholder(c.low_inventory_threshold, not_set), knowledge_bool(c.email_alerts),
                 knowledge_bool(c.dashboard_alerts), knowledge_bool(c.restock_suggestions)));

    const auto& a = p.appearance;
    add(docs, QStringLiteral("Appearance profile"), "profile",
        QStringLiteral("Theme: %1. Button shape: %2. Layout density: %3. Font size: %4. Show splash: %5. "
                       "Action order: %6. Hidden actions: %7.")
            .arg(a.theme, a.button_shape, a.layout_density, a.font_size, knowledge_bool(a.show_splash),
                 knowledge_list(a.action_order), knowledge_list(a.hidden_actions)));
}

// These share the "platform" label with the catalogue entries but describe the user's own
// connectors, and the report lines of each are joined into one document.
void add_capability_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p) {
    for (const auto& s : p.sources)
        add(docs, QStringLiteral("Platform knowledge ") + (s.name.isEmpty() ? s.source_type : s.name), "platform",
            capability_report(ConnectorRef(s)).join(QLatin1Char(' ')));
    for (const auto& d : p.destinations)
        add(docs, QStringLiteral("Platform knowledge ") + (d.name.isEmpty() ? d.destination_type : d.name),
            "platform", capability_report(ConnectorRef(d)).join(QLatin1Char(' ')));
}

// Declared here because build_documents calls them before their definitions at the end. All
// unnamed namespace blocks in a translation unit are the same namespace, so these declarations and
// the later definitions name the same functions.
void add_setup_check_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p);
void add_connector_check_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p);
void add_connector_runtime_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p);

// Cuts a hit text to the answer's length, counting characters (code points), never
// splitting a surrogate pair.
QString shortened(const QString& text) {
    // Fewer units than the limit means fewer characters too.
    if (text.size() <= ANSWER_MAX_CHARS || char_count(text) <= ANSWER_MAX_CHARS) return text;
    // The cut keeps 547 characters, which with the three dots makes 550, so a shortened text never
    // exceeds the limit that triggered the cut.
    QString head = first_chars(text, ANSWER_CUT_CHARS);
    // Drops white space at the cut so the dots follow a word directly. The end > 0 test stops the
    // loop when the head is nothing but white space.
    qsizetype end = head.size();
    while (end > 0 && head.at(end - 1).isSpace()) --end;
    head.truncate(end);
    return head + QStringLiteral("...");
}

}  // namespace

QString knowledge_bool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// For example, it's becomes 'it\'s'. The reserved size covers the text and its two quotes; each
// escape adds one more character and the string grows as needed.
QString knowledge_quoted(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : value) {
        switch (c.unicode()) {
            // The backslash needs escaping too: a value ending in one would otherwise turn the
            // closing quote into an escaped quote.
            case u'\\': out += QStringLiteral("\\\\"); break;
            case u'\'': out += QStringLiteral("\\'"); break;
            case u'\n': out += QStringLiteral("\\n"); break;
            case u'\r': out += QStringLiteral("\\r"); break;
            case u'\t': out += QStringLiteral("\\t"); break;
            default: out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString knowledge_list(const QStringList& values) {
    QStringList quoted;
    quoted.reserve(values.size());
    for (const auto& v : values) quoted.append(knowledge_quoted(v));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString knowledge_map(const TextMap& map, bool redact_secrets) {
    QStringList entries;
    entries.reserve(qsizetype(map.size()));
    for (const auto& [key, value] : map) {
        // An empty value is left as '' even under a secret key, so the document still shows that
        // nothing has been entered there.
        const bool hide = redact_secrets && !value.isEmpty() && is_secret_key(key);
        entries.append(knowledge_quoted(key) + QStringLiteral(": ") +
                       knowledge_quoted(hide ? QStringLiteral("[REDACTED]") : value));
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Each map is written with redaction at its default of off, so this suits maps that hold no secret
// keys.
QString knowledge_map_list(const std::vector<TextMap>& maps) {
    QStringList items;
    for (const auto& m : maps) items.append(knowledge_map(m));
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Repeated words collapse into one entry. Each token is copied with toString because its view
// points into the lowered temporary, which is gone when the statement ends.
QSet<QString> tokens(const QString& text) {
    QSet<QString> out;
    for_each_token(text.toLower(), [&](QStringView t) { out.insert(t.toString()); });
    return out;
}

// The order of the calls is the document order, and retrieve uses it to break ties, so moving a
// call can change which hits survive the limit. With a profile, each call evaluates the setup and
// runs a safe test for every source and destination, so building is far more work than copying
// text.
std::vector<KnowledgeDocument> build_documents(const AppProfile* profile) {
    std::vector<KnowledgeDocument> docs;
    // Only a starting capacity; the list grows beyond it when there are more documents.
    docs.reserve(64);
    add_fixed_documents(docs);
    if (profile) {
        add_profile_records(docs, *profile);
        add_setup_check_documents(docs, *profile);
        add_connector_check_documents(docs, *profile);
        add_connector_runtime_documents(docs, *profile);
        add_capability_documents(docs, *profile);
    }
    return docs;
}

// Marks, for each document, which query words occur anywhere in it and which occur in its title,
// then ranks by the counts. How often a word is repeated, in the question or in the document,
// makes no difference.
std::vector<KnowledgeHit> retrieve(const QString& query, const AppProfile* profile, int limit) {
    std::vector<KnowledgeHit> hits;
    // Also protects the cast to std::size_t near the end, where a negative limit would become a
    // huge one.
    if (limit <= 0) return hits;
    // Query tokens are few; a flat list keeps the per-document scan allocation-free.
    const QSet<QString> query_set = tokens(query);
    // A question such as "?!" has no tokens and returns here, before any document is built or any
    // connector test runs.
    if (query_set.isEmpty()) return hits;
    // The set gives its words in no particular order, which is harmless because only the number of
    // marked words is used.
    const QStringList wanted(query_set.begin(), query_set.end());
    const qsizetype n = wanted.size();

    // Position i in both lists stands for wanted word i; the lists are allocated once and reused
    // for all documents.
    std::vector<char> in_all(n), in_title(n);
    // Only ever sets flags, so several parts can be marked into the same list one after another. A
    // word already marked is not compared again.
    auto mark = [&](const QString& lowered, std::vector<char>& flags) {
        for_each_token(lowered, [&](QStringView t) {
            for (qsizetype i = 0; i < n; ++i)
                if (!flags[i] && t == wanted.at(i)) flags[i] = 1;
        });
    };

    for (const auto& doc : build_documents(profile)) {
        // Without this reset, words found in one document would count for the next.
        std::fill(in_all.begin(), in_all.end(), 0);
        std::fill(in_title.begin(), in_title.end(), 0);
        const QString title = doc.title.toLower();
        mark(title, in_title);
        // Title, source and text are searched as one text joined by spaces; a space
        // separates tokens, so marking each part on its own gives the same set.
        in_all = in_title;
        mark(doc.source.toLower(), in_all);
        mark(doc.text.toLower(), in_all);
        const int overlap = int(std::count(in_all.begin(), in_all.end(), 1));
        // The title's flags are copied into in_all, so no overlap also means no title match, and
        // the document can be skipped.
        if (overlap == 0) continue;
        const int title_count = int(std::count(in_title.begin(), in_title.end(), 1));
        // A word in the title is worth 4 points in total, a word found elsewhere 1. For "price
        // sync", the document "Price Sync profile" gets 2 + 3 * 2 = 8, while "Guided tip: price",
        // with only "price" in its title and both words in its text, gets 2 + 3 * 1 = 5.
        hits.push_back({doc.title, doc.text, doc.source, overlap + 3 * title_count});
    }
    // The sort must be stable, as equal scores are common with such small counts and a plain
    // std::sort could list them in any order.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const KnowledgeHit& a, const KnowledgeHit& b) { return a.score > b.score; });
    // Cutting comes after sorting; done earlier it would drop late documents whatever their score.
    if (hits.size() > std::size_t(limit)) hits.resize(std::size_t(limit));
    return hits;
}

QString answer(const QString& query, const AppProfile* profile, int limit) {
    const auto hits = retrieve(query, profile, limit);
    // Returning empty text rather than a lone heading lets the caller tell that nothing was found.
    if (hits.empty()) return {};
    QStringList lines{QStringLiteral("Here is what I found in Kestrova's knowledge:")};
    for (const auto& hit : hits) lines.append(QStringLiteral("- ") + hit.title + QStringLiteral(": ") + shortened(hit.text));
    return lines.join(QLatin1Char('\n'));
}

// ---- Documents from the setup checks, connector checks and connector safe tests ----

namespace {

// One document per check result. The level opens the text, so a question can match on it as well
// as on the message and the next step.
void add_setup_check_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p) {
    for (const auto& c : evaluate_setup(p))
        add(docs, QStringLiteral("Setup check ") + c.area, "setup_check",
            QStringLiteral("%1: %2 Next step: %3").arg(c.level, c.message, c.next_step));
}

// One summary call covers sources and destinations together, and the kind in the title tells them
// apart.
void add_connector_check_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p) {
    for (const auto& r : connector_summary(p.sources, p.destinations))
        add(docs, QStringLiteral("Connector check %1 %2").arg(r.kind, r.name), "connector_check",
            QStringLiteral("Health: %1. %2 Next step: %3").arg(r.health, r.message, r.next_step));
}

// Runs the connector's safe test and describes its result, whether it succeeded or not, so a
// failed test can be found together with its recovery plan.
void add_runtime_document(std::vector<KnowledgeDocument>& docs, ConnectorRef profile) {
    // Only the plain fields: planned requests carry credentials in their headers.
    const ConnectorRuntimeResult r = run_safe_connector_test(profile);
    // The text names each field it uses instead of dumping the whole result. A field added here
    // ends up in replies, so it must not carry request data.
    add(docs, QStringLiteral("Connector runtime ") + r.connector_name, "connector_runtime",
        QStringLiteral("Action: %1. Connection type: %2. Success: %3. Summary: %4. Details: %5. Recovery plan: %6. "
                       "Verification: %7. External change: %8.")
            .arg(action_id(r.action), r.connection_type, knowledge_bool(r.success), r.summary,
                 knowledge_list(r.details), knowledge_list(r.recovery_plan), r.verification_status,
                 knowledge_bool(r.changed_external_system)));
}

// Sources come before destinations, which fixes their order when scores are equal.
void add_connector_runtime_documents(std::vector<KnowledgeDocument>& docs, const AppProfile& p) {
    for (const auto& s : p.sources) add_runtime_document(docs, ConnectorRef(s));
    for (const auto& d : p.destinations) add_runtime_document(docs, ConnectorRef(d));
}

}  // namespace

}  // namespace kestrova
