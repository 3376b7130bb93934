/*
 * Converts the image registry between its JSON text and a QJsonObject, in both directions. Reading
 * loads the whole file, parses it with simdjson and copies the tree recursively into Qt values;
 * writing walks such a tree recursively into a JsonWriter and returns the text without touching
 * the disk. No state is kept between calls.
 */
#include "core/images/image_registry.h"

#include "core/io/json_writer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

#include <simdjson.h>

#include <algorithm>

namespace kestrova {

namespace {

// Copies the text, so the result stays valid after the parser that owns the view is gone; the
// explicit size also keeps embedded NUL characters.
QString to_qstring(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QJsonValue to_json(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
    case element_type::OBJECT: {
        QJsonObject object;
        // Inserting replaces an equal key, so the last of duplicate members wins: {"a":1,"a":2}
        // becomes {"a":2}.
        for (auto [k, v] : simdjson::dom::object(e)) object.insert(to_qstring(k), to_json(v));
        return object;
    }
    case element_type::ARRAY: {
        QJsonArray array;
        for (simdjson::dom::element v : simdjson::dom::array(e)) array.append(to_json(v));
        return array;
    }
    case element_type::INT64:
        return QJsonValue(qint64(int64_t(e)));
    // simdjson reports this type only for integers above the qint64 maximum, which QJsonValue
    // cannot hold as integers. As doubles they may be rounded: 18446744073709551615 becomes
    // 18446744073709551616.
    case element_type::UINT64:
        return QJsonValue(double(uint64_t(e)));
    case element_type::DOUBLE:
        return QJsonValue(double(e));
    case element_type::STRING:
        return to_qstring(std::string_view(e));
    case element_type::BOOL:
        return QJsonValue(bool(e));
    case element_type::NULL_VALUE:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

void write_value(JsonWriter& w, const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = v.toObject();
        QStringList keys = object.keys();
        // Sorts by UTF-16 code unit, ignoring locale, so upper-case "B" comes before "a" and equal
        // registries give the same text.
        std::sort(keys.begin(), keys.end());
        w.begin_object();
        for (const QString& k : keys) {
            w.key(QStringView(k));
            write_value(w, object.value(k));
        }
        w.end_object();
        return;
    }
    case QJsonValue::Array: {
        w.begin_array();
        for (const QJsonValue& item : v.toArray()) write_value(w, item);
        w.end_array();
        return;
    }
    case QJsonValue::Double:
        // Integers read or stored as integers stay integers.
        if (v.toVariant().typeId() == QMetaType::LongLong) {
            w.value(static_cast<long long>(v.toInteger()));
        } else {
            w.value(v.toDouble());
        }
        return;
    case QJsonValue::String:
        w.value(v.toString());
        return;
    case QJsonValue::Bool:
        w.value(v.toBool());
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        w.null();
        return;
    }
}

}  // namespace

QJsonObject read_image_registry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // A read that fails midway counts as unreadable, so a truncated prefix is not parsed.
    if (file.error() != QFileDevice::NoError) return {};
    // Owns the memory that root points into, so it must outlive the conversion below.
    simdjson::dom::parser parser;
    // simdjson validates UTF-8 as it parses.
    simdjson::dom::element root;
    // By default parse copies its input into a padded buffer, so the QByteArray needs no padding
    // of its own. An empty file is a parse error and gives an empty registry.
    if (parser.parse(bytes.constData(), size_t(bytes.size())).get(root) != simdjson::SUCCESS) return {};
    if (root.type() != simdjson::dom::element_type::OBJECT) return {};
    return to_json(root).toObject();
}

std::string write_image_registry(const QJsonObject& registry) {
    JsonWriter w(JsonWriter::pretty());
    write_value(w, registry);
    return w.take();
}

}  // namespace kestrova
