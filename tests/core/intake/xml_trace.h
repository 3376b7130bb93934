#pragma once

// What a UTF-8 XML document reads as, as one line of text, by the workbook XML reader and by
// Qt's XML stream reader, so that the two can be compared: elements with their namespace
// class and attributes (namespace declarations left out), the text inside the root element
// (adjacent pieces joined), or "error" when the document is refused. Shared by the unit test
// and the fuzz target.

#include "core/intake/spreadsheet_importer_xml.h"
#include "core/io/error.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <string>
#include <string_view>

namespace kestrova::test {

inline const char* ns_name(xlsx::Ns ns) {
    switch (ns) {
    case xlsx::Ns::None: return "";
    case xlsx::Ns::Other: return "o";
    case xlsx::Ns::Main: return "m";
    case xlsx::Ns::Relationships: return "r";
    case xlsx::Ns::PackageRelationships: return "p";
    }
    return "?";
}

class TraceBuilder {
public:
    void start(xlsx::Ns ns, std::string_view local, std::vector<std::string> attributes) {
        flush();
        out_ += "<";
        out_ += ns_name(ns);
        out_ += "|";
        out_ += local;
        for (const std::string& a : attributes) out_ += " " + a;
        out_ += ">";
    }
    void end() {
        flush();
        out_ += "</>";
    }
    void text(std::string_view s) { text_ += s; }
    std::string done() {
        flush();
        return out_;
    }

private:
    void flush() {
        if (text_.empty()) return;
        out_ += "[" + text_ + "]";
        text_.clear();
    }
    std::string out_, text_;
};

inline bool is_declaration(std::string_view qname) {
    return qname == "xmlns" || (qname.size() > 6 && qname.substr(0, 6) == "xmlns:");
}

// The workbook reader, fed in pieces of `piece` bytes (0: all at once). Errors of other
// kinds than XmlError come back as "error <kind>".
inline std::string scanner_trace(const QByteArray& doc, std::size_t piece = 0) {
    struct Handler {
        TraceBuilder trace;
        void start(xlsx::Ns ns, std::string_view local, const xlsx::XmlAttributes& attributes) {
            std::vector<std::string> list;
            for (const xlsx::XmlAttribute& a : attributes.all()) {
                if (is_declaration(a.qname)) continue;
                list.push_back(std::string(ns_name(a.ns)) + "|" + std::string(a.local) + "=" +
                               std::string(attributes.value(a.ns, a.local)));
            }
            trace.start(ns, local, std::move(list));
        }
        void end() { trace.end(); }
        bool wants_text() const { return true; }
        void text(std::string_view s) { trace.text(s); }
    } handler;
    try {
        xlsx::XmlScanner scanner(QStringLiteral("part.xml"));
        const std::size_t n = std::size_t(doc.size());
        const std::size_t step = piece == 0 ? std::max<std::size_t>(n, 1) : piece;
        for (std::size_t i = 0; i < n; i += step) scanner.feed(doc.constData() + i, std::min(step, n - i), handler);
        scanner.finish(handler);
    } catch (const Error& e) {
        return e.kind() == QLatin1String("XmlError") ? "error" : "error " + e.kind().toStdString();
    }
    return handler.trace.done();
}

// Qt's reader with namespaces on. An unresolved entity reference or a DTD counts as an
// error: without a DTD no entity but the predefined ones is declared.
inline std::string qt_trace(const QByteArray& doc) {
    QXmlStreamReader xml(doc);
    xml.setNamespaceProcessing(true);
    TraceBuilder trace;
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            std::vector<std::string> list;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QByteArray uri = a.namespaceUri().toUtf8();
                list.push_back(std::string(ns_name(xlsx::namespace_of(std::string_view(uri.constData(), std::size_t(uri.size()))))) +
                               "|" + a.name().toUtf8().toStdString() + "=" + a.value().toUtf8().toStdString());
            }
            const QByteArray uri = xml.namespaceUri().toUtf8();
            trace.start(xlsx::namespace_of(std::string_view(uri.constData(), std::size_t(uri.size()))),
                        xml.name().toUtf8().toStdString(), std::move(list));
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement:
            trace.end();
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0) trace.text(xml.text().toUtf8().toStdString());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return "error";
        default:
            break;
        }
    }
    if (xml.hasError()) return "error";
    return trace.done();
}

}  // namespace kestrova::test
